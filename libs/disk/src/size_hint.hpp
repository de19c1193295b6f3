#pragma once
// What a file says its size is, for sizing a buffer: 0 when it says nothing useful.
#include <cstddef>

#include "tl/disk/file.hpp"

namespace tl::disk::detail {

std::size_t size_hint(const File& file);

}  // namespace tl::disk::detail
