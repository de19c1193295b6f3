#include "tl/fw/document_watch.hpp"

namespace tl::fw {

std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto end = url.find_first_of("/?#", scheme_end + 3);
  const auto origin = url.substr(0, end);
  return origin.size() > scheme_end + 3 ? std::string(origin) : std::string();
}

void DocumentWatch::requested(std::string url) { requested_.insert(std::move(url)); }

bool DocumentWatch::replaced(const Entry& now) {
  if (now == seen_) return false;
  seen_ = now;
  // An address without an origin (about:blank, data:) is never a move within an app's document.
  const std::string origin = origin_of(now.url);
  const bool replaced = requested_.count(now.url) != 0 || origin != origin_ || origin.empty();
  if (replaced) {
    origin_ = origin;
    requested_.clear();
  }
  return replaced;
}

}  // namespace tl::fw
