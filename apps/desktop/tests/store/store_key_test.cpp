#include <gtest/gtest.h>

#include "store/store_key.hpp"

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

}  // namespace
}  // namespace tl::desktop
