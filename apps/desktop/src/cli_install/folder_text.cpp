/*
 * Gives a folder as UTF-8 text with unrepresentable parts replaced, and trims white space from
 * both ends, answering empty when nothing else remains.
 */
#include "cli_install/folder_text.hpp"

#include "tl/fw/wide_text.hpp"

namespace tl::desktop {

std::string folder_text(const std::filesystem::path& folder) {
  return fw::path_to_utf8_lossy(folder);
}

std::string trimmed(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace tl::desktop
