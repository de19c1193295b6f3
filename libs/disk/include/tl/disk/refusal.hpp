#pragma once
// Why the descriptor-based file access refused something, as std::error_code values that sit
// beside the system's own error numbers (and print as plain texts, like them).
#include <system_error>
#include <type_traits>

namespace tl::disk {

enum class Refusal {
  not_regular = 1,  // a FIFO, socket or device where a file was wanted: never opened to wait on
  several_links,    // a write to a file that has other names too, perhaps outside the folder
  symbolic_link,    // a link where a plain entry was wanted: links are never followed
  outside,          // a name that is no plain name ("", ".", "..", one holding a separator)
};

const std::error_category& refusal_category();
std::error_code make_error_code(Refusal r);

}  // namespace tl::disk

template <>
struct std::is_error_code_enum<tl::disk::Refusal> : std::true_type {};
