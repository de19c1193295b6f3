#pragma once
// Writing the release tool's files (keys, signatures, the manifest) so that none is ever readable
// by others while it is written and none follows a link planted at its name: each is written to a
// file beside it that is created exclusively (O_CREAT|O_EXCL, hence no link followed) under an
// unpredictable name with mode 0600 from the start, synced, and renamed over the final name.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "tl/fw/result.hpp"

namespace tl::release {

// A fresh file beside `final`, open for writing: mode 0600, owned by this call.
struct PrivateTemp {
  int fd = -1;
  std::filesystem::path path;
};
fw::Result<PrivateTemp> create_private_temp(const std::filesystem::path& final);

// Replaces `final` with `text`, ending with `mode` (0600 for a secret, which it has from the first
// byte on). A failure leaves `final` as it was and nothing beside it.
fw::Result<void> replace_file(const std::filesystem::path& final, std::string_view text,
                              mode_t mode);

}  // namespace tl::release
