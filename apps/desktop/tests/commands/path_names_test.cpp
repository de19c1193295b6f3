// The names that the open-by-path commands look at: the last component and its extension.
#include <gtest/gtest.h>

#include "commands/open_by_path.hpp"

namespace tl::desktop {
namespace {

TEST(ExtensionIs, ComparesTheLastExtensionWithoutRegardToAsciiCase) {
  struct Row {
    const char* path;
    const char* ext;
    bool passes;
  };
  const Row rows[] = {
      {"design.vemb", "vemb", true},
      {"design.VEMB", "vemb", true},
      {"/home/u/My Designs/a.VeMb", "vemb", true},
      {"rel/dir/x.vemb", "vemb", true},
      {"x.vemb/", "vemb", true},  // trailing separator: still the file's name
      {"x.vemb/.", "vemb", true},
      {".vemb", "vemb", false},  // only a leading full stop: no extension
      {"dir/.vemb", "vemb", false},
      {"..vemb", "vemb", true},       // stem "." and extension "vemb"
      {"a.vemb.bak", "vemb", false},  // double extension: only the last counts
      {"a.bak.vemb", "vemb", true},
      {"vemb", "vemb", false},
      {"a.vem", "vemb", false},
      {"a.vembb", "vemb", false},
      {"a.", "vemb", false},
      {"a.vemb ", "vemb", false},
      {"a.v\xC3\xA9mb", "vemb", false},  // only A-Z fold
      {"/", "vemb", false},
      {"", "vemb", false},
      {"a.vemb/..", "vemb", false},     // ends in a parent reference
      {"x.dir.vemb/y", "vemb", false},  // a folder's extension does not count
      {"m.10o", "10o", true},
      {"m.10O", "10o", true},
      {"m.10\xC3\x96", "10o", false},
      {"m.U01", "u01", true},
      {"m.Vp3", "vp3", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " vs " + row.ext);
    EXPECT_EQ(extension_is(row.path, row.ext), row.passes);
  }
}

TEST(LastComponent, SplitsFolderAndNameOrAnswersNone) {
  struct Row {
    const char* path;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  };
  const Row rows[] = {
      {"x.dst", {{"", "x.dst"}}}, {"/x.dst", {{"/", "x.dst"}}}, {"a/b/x.dst", {{"a/b/", "x.dst"}}},
      {"a/b/", {{"a/", "b"}}},    {"a//b", {{"a//", "b"}}},     {"a/b/./", {{"a/", "b"}}},
      {"/", std::nullopt},        {"///", std::nullopt},        {"", std::nullopt},
      {".", std::nullopt},        {"..", std::nullopt},         {"a/..", std::nullopt},
      {"a/../", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto got = last_component(row.path);
    ASSERT_EQ(got.has_value(), row.parts.has_value());
    if (got) {
      EXPECT_EQ(got->folder, row.parts->first);
      EXPECT_EQ(got->name, row.parts->second);
    }
  }
}

}  // namespace
}  // namespace tl::desktop
