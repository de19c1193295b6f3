/*
 * Checks that check_openable_url passes web and mail addresses in any letter case and refuses
 * other schemes, paths, bare names, schemes with nothing after them and addresses with blanks or
 * control characters.
 */
#include <gtest/gtest.h>

#include "tl/plugins/shell_plugin.hpp"

namespace tl::plugins {
namespace {

TEST(OpenableUrl, OnlyWebAndMailAddressesPass) {
  for (const char* ok : {"https://tessaloume.invalid/help", "http://127.0.0.1:8080/x?y=1",
                         "HTTPS://Example.invalid", "mailto:help@tessaloume.invalid"})
    EXPECT_TRUE(check_openable_url(ok).ok()) << ok;
}

TEST(OpenableUrl, EverythingElseIsRefusedWithTheAddress) {
  for (const char* bad :
       {"file:///etc/passwd", "/usr/bin/xterm", "xterm", "javascript:alert(1)", "ftp://host/x",
        "smb://host/share", "https:", "https:/x", "https:///x", "mailto:", "tessaloume://x",
        "https://host/a b", "https://host/\n", "C:\\Windows\\notepad.exe", ""}) {
    auto r = check_openable_url(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // Each refusal's text ends with the address exactly as given, including the empty one.
    EXPECT_EQ(r.error(),
              std::string("only http:, https: and mailto: addresses can be opened: ") + bad);
  }
}

}  // namespace
}  // namespace tl::plugins
