#include "tl/disk/refusal.hpp"

#include <string>

namespace tl::disk {
namespace {

class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tl.disk"; }
  std::string message(int code) const override {
    switch (static_cast<Refusal>(code)) {
      case Refusal::not_regular:
        return "not a regular file";
      case Refusal::several_links:
        return "file has more than one link";
      case Refusal::symbolic_link:
        return "path holds a symbolic link";
      case Refusal::outside:
        return "path leads out of its folder";
    }
    return "refused";
  }
};

}  // namespace

const std::error_category& refusal_category() {
  static const RefusalCategory category;
  return category;
}

std::error_code make_error_code(Refusal r) { return {static_cast<int>(r), refusal_category()}; }

}  // namespace tl::disk
