#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/open_by_path.hpp"
#include "store/store_key.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop {
namespace {

TEST(SanitizeStoreKey, KeepsTheSafeSetAndReplacesEachOtherCharacterByOneUnderscore) {
  struct Row {
    const char* key;
    const char* stem;
  };
  const Row rows[] = {
      {"", ""},
      {"design-1.v2_final", "design-1.v2_final"},
      {"AZaz09", "AZaz09"},
      {"my design", "my_design"},
      {"a/b\\c", "a_b_c"},
      {"../../etc/passwd", ".._.._etc_passwd"},  // can never leave the store folder
      {"C:", "C_"},
      {"caf\xC3\xA9", "caf_"},  // é: two bytes, one character
      {"\xE2\x82\xAC"
       "5",
       "_5"},                                      // €: three bytes
      {"x\xF0\x9F\xA7\xB5y", "x_y"},               // 🧵: astral, four bytes
      {"\xF0\x9F\xA7\xB5\xF0\x9F\xA7\xB5", "__"},  // two astral characters
      {"tab\there\nnl", "tab_here_nl"},
      {"a\x7F"
       "b",
       "a_b"},
      {"\xE2\x82", "_"},   // truncated sequence: one character
      {"\x80\x80", "__"},  // stray continuation bytes: one each
      {"  ", "__"},        // nothing is trimmed
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(sanitize_store_key(row.key), row.stem);
    // A stem used as a key names the same entry.
    EXPECT_EQ(sanitize_store_key(row.stem), row.stem);
  }
}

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

TEST(CommandTable, StoreAndFileCommandsRunOnTheBlockingPool) {
  // File work never runs on the main thread, where it would freeze the window, nor among the
  // runtime's tasks, which a file that never answers would hold up.
  for (const char* name :
       {"autosave_put", "autosave_list", "autosave_get_bytes", "autosave_delete", "autosave_dir",
        "fonts_put", "fonts_list", "fonts_get_bytes", "fonts_delete", "fonts_dir",
        "open_project_from_path", "open_font_from_path", "open_embroidery_from_path",
        "read_embroidery_sidecar"}) {
    SCOPED_TRACE(name);
    const CommandSpec* spec = testing::commands_under_test().find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, CommandKind::Blocking);
  }
}

}  // namespace
}  // namespace tl::desktop
