#include <gtest/gtest.h>

#include "tl/plugins/deep_link/scheme_registration.hpp"

namespace tl::plugins::deep_link {
namespace {

TEST(DesktopEntry, NamesTheSchemeAndQuotesTheProgramPath) {
  std::string text = desktop_entry_text("/opt/Tess aloume/$bin/te\"ss%", "tessaloume");
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tessaloume;\n"), std::string::npos);
  // Inside quotes " and $ take a backslash, which the file format doubles; % becomes %%.
  EXPECT_NE(text.find(R"(Exec="/opt/Tess aloume/\\$bin/te\\"ss%%" %u)"), std::string::npos) << text;
}

}  // namespace
}  // namespace tl::plugins::deep_link
