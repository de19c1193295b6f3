#pragma once
// What a release signature vouches for, written into its trusted comment (the line the second
// signature covers, so `minisign -V` still checks it): the artefact's file name, version, platform
// and size, as tab-separated "key:value" fields after minisign's own "timestamp:" and "file:":
//
//   timestamp:1767225600<TAB>file:tessaloume-1.6.0-linux-x86_64.tar.gz<TAB>hashed<TAB>
//   version:1.6.0<TAB>platform:linux-x86_64<TAB>size:48213377
//
// The release tool writes it; the updater reads it from the manifest's signature before it
// downloads anything.
#include <cstdint>
#include <string>
#include <string_view>

#include "tl/fw/result.hpp"

namespace tl::minisign {

struct ReleaseComment {
  std::uint64_t timestamp = 0;
  std::string file;      // the artefact's file name, without folders
  std::string version;   // "1.6.0"
  std::string platform;  // "linux-x86_64"
  std::uint64_t size = 0;
};

// The comment's text; an error when a field is empty or holds a tab or a line end.
fw::Result<std::string> release_comment_text(const ReleaseComment& c);

// Errors begin "the signed comment " and name the field at fault. Fields it does not know (and
// minisign's bare "hashed") are ignored.
fw::Result<ReleaseComment> parse_release_comment(std::string_view text);

}  // namespace tl::minisign
