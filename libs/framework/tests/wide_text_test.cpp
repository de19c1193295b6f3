/*
 * Tests the UTF-8/UTF-16 conversions and the path helpers built on them. The strict forms return a
 * result that fails with a fixed message on ill-formed input, and the lossy forms substitute
 * U+FFFD instead. Paths made from UTF-8 names must come back from the file system unchanged.
 * Tables pair each input with its expected output and drive loops of checks.
 */
#include "tl/fw/wide_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tl::fw {
namespace {

TEST(WideText, ConvertsEveryPlaneBothWays) {
  // Each row is checked in both directions, so every expected UTF-16 string must also convert back
  // to exactly its UTF-8 bytes.
  struct Row {
    const char* utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"plain", u"plain"},
      {"Zo\xC3\xAB", u"Zo\u00EB"},
      {"\xCE\x9F \xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82", u"Ο χρήστης"},
      {"\xE6\xBC\xA2", u"\u6F22"},            // CJK: no Western code page holds it
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // emoji: a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\xDBFF\xDFFF"},  // the top of both ranges
  };
  for (const auto& r : rows) {
    auto wide = utf8_to_utf16(r.utf8);
    // ASSERT ends the test at the first failing row, before *wide would be read from a failed
    // result.
    ASSERT_TRUE(wide.ok()) << r.utf8;
    EXPECT_EQ(*wide, r.utf16) << r.utf8;
    auto back = utf16_to_utf8(r.utf16);
    ASSERT_TRUE(back.ok()) << r.utf8;
    EXPECT_EQ(*back, r.utf8);
  }
}

TEST(WideText, IllFormedInputIsAnErrorOrReplaced) {
  // Each row must fail strictly; the lossy column fixes how many replacement characters appear,
  // which in these rows is one per rejected byte.
  struct Row {
    const char* utf8;
    std::u16string lossy;
  } rows[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                                // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& r : rows) {
    auto strict = utf8_to_utf16(r.utf8);
    ASSERT_FALSE(strict.ok()) << r.utf8;
    EXPECT_EQ(strict.error(), "the text is not valid UTF-8");
    EXPECT_EQ(utf8_to_utf16_lossy(r.utf8), r.lossy) << r.utf8;
  }
  // Surrogates that are alone, that follow a letter, that come in reversed order, or that are
  // followed by a non-surrogate must all be refused.
  const std::u16string unpaired[] = {u"\xD83D", u"a\xDE00", u"\xDE00\xD83D", u"\xD83Dx"};
  for (const auto& w : unpaired) {
    auto strict = utf16_to_utf8(w);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error(), "the text holds an unpaired UTF-16 surrogate");
    // This only checks that the UTF-8 replacement bytes are present; the line after the loop pins
    // the exact output for one case, where the following letter is kept.
    EXPECT_NE(utf16_to_utf8_lossy(w).find("\xEF\xBF\xBD"), std::string::npos);
  }
  EXPECT_EQ(utf16_to_utf8_lossy(u"\xD83Dx"), "\xEF\xBF\xBDx");
}

// A file named in UTF-8 is found again under its exact name, whatever the code page.
TEST(WideText, PathsRoundTripThroughTheFileSystem) {
  const std::string names[] = {"Zo\xC3\xAB",
                               "\xCE\x9F \xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82",
                               "\xE6\xBC\xA2\xF0\x9F\x98\x80"};
  // The random suffix keeps separate runs from sharing a folder, and the remove_all clears any
  // copy left from an earlier run.
  auto root = std::filesystem::temp_directory_path() /
              ("tl-wide-text-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(root);
  for (const auto& name : names) {
    auto folder = root / path_from_utf8(name);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "f") << "x";
  }
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(root))
    found.push_back(path_to_utf8(e.path().filename()).value());
  // Both lists are sorted because directory_iterator returns entries in no set order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> want(std::begin(names), std::end(names));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want);
  // The lossy form must also give back the exact name when the name is valid.
  EXPECT_EQ(path_to_utf8_lossy(path_from_utf8(names[2])), names[2]);
  std::filesystem::remove_all(root);
#ifdef _WIN32
  // A Windows name may hold a lone surrogate; it has no UTF-8 form.
  std::filesystem::path lone(std::wstring(L"a\xD800"));
  // A lone surrogate has no UTF-8 form, so the strict conversion gives no value and the lossy one
  // replaces that unit.
  EXPECT_FALSE(path_to_utf8(lone).has_value());
  EXPECT_EQ(path_to_utf8_lossy(lone), "a\xEF\xBF\xBD");
  EXPECT_EQ(widen("Zo\xC3\xAB").value(), L"Zo\u00EB");
  EXPECT_FALSE(widen("\xFF").ok());
  EXPECT_EQ(narrow(L"\u6F22").value(), "\xE6\xBC\xA2");
#else
  // On other systems a path is raw bytes, so an invalid UTF-8 byte is the case that has no UTF-8
  // form.
  EXPECT_FALSE(path_to_utf8(std::filesystem::path("a\xFF")).has_value());
  EXPECT_EQ(path_to_utf8_lossy(std::filesystem::path("a\xFF")), "a\xEF\xBF\xBD");
#endif
}

}  // namespace
}  // namespace tl::fw
