#include "tl/disk/file.hpp"

#include <new>

#include "size_hint.hpp"

namespace tl::disk {

std::vector<std::uint8_t> read_to_end(const File& file, std::error_code& ec) {
  ec.clear();
  // A file larger than the memory there is (a sparse one takes no room on the disk) is an error
  // to answer: thrown out of a pool's job it would end the program.
  try {
    // Read straight into the answer's buffer, one byte more than the file says, so that a file
    // that did not grow meanwhile ends in one pass.
    const std::size_t hint = detail::size_hint(file);
    std::vector<std::uint8_t> out(hint > 0 ? hint + 1 : 1 << 16);
    std::size_t filled = 0;
    for (;;) {
      if (filled == out.size()) out.resize(out.size() * 2);
      const std::size_t got = read_some(file, std::span(out).subspan(filled), ec);
      if (ec) return {};
      if (got == 0) break;
      filled += got;
    }
    out.resize(filled);
    return out;
  } catch (const std::bad_alloc&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return {};
  }
}

std::string read_up_to(const File& file, std::size_t most, std::error_code& ec) {
  ec.clear();
  std::string text(most, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::size_t n = read_some(
        file, {reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got}, ec);
    if (ec || n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

}  // namespace tl::disk
