/*
 * Checks how start-up arguments become addresses and how a path becomes a file link. Each row
 * passes one argument with `dir` as the base for relative paths, so a relative name is kept only
 * if it exists in `dir`, while an absolute path is kept whether or not it exists. The last call
 * shows that several arguments keep their order and that rejected ones drop out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tl/plugins/deep_link/start_addresses.hpp"

namespace tl::plugins::deep_link {
namespace {

namespace fs = std::filesystem;

TEST(AddressesFromArgs, KeepsOwnSchemeAndFileLinksInOrderAndTurnsPathsIntoFileLinks) {
  fs::path dir = fs::temp_directory_path() / "tl-deep-link-args";
  fs::create_directories(dir);
  // Creates the one relative name that does exist, with a space in it, so its link shows both the
  // join with `dir` and the %20 encoding.
  std::ofstream(dir / "Rose b.vemb") << "x";
  struct Row {
    std::string arg;
    std::vector<std::string> expected;
  } rows[] = {
      {"tessaloume://auth-callback?code=abc", {"tessaloume://auth-callback?code=abc"}},
      {"TESSALOUME://auth-callback#x=1", {"TESSALOUME://auth-callback#x=1"}},
      {"file:///home/u/Rose.vemb", {"file:///home/u/Rose.vemb"}},
#ifdef _WIN32
      // The drive comes after the link's third "/", and "\\" becomes "/".
      {"C:\\Users\\u\\My Rose.vemb", {"file:///C:/Users/u/My%20Rose.vemb"}},
      {"C:/Users/u/../u/Zoë.vemb", {"file:///C:/Users/u/Zo%C3%AB.vemb"}},
      {"\\Users\\u\\Rose.vemb", {}},  // no drive: relative to it, and not there
      {"Rose b.vemb", {"file:///" + (dir / "Rose%20b.vemb").generic_string()}},  // below cwd
#else
      {"/home/u/My Rose.vemb", {"file:///home/u/My%20Rose.vemb"}},
      {"/home/u/../u/Zoë.vemb", {"file:///home/u/Zo%C3%AB.vemb"}},
      {"Rose b.vemb", {"file://" + (dir / "Rose%20b.vemb").generic_string()}},  // exists below cwd
#endif
      {"missing.vemb", {}},                 // relative and not there: not an address
      {"-platform", {}},                    // an option
      {"https://example.com/", {}},         // another scheme
      {"javascript:alert(1)", {}},          // another scheme
      {"tessaloume://x\ny", {}},            // control characters
      {std::string("/tmp/\xff.vemb"), {}},  // not UTF-8
      {"", {}},
      {"tessaloume:" + std::string(40000, 'a'), {}},  // overlong
  };
  for (const auto& row : rows) {
    // The third argument is the program's own scheme; an argument with that scheme in other letter
    // case is still kept, as written, as the TESSALOUME row shows.
    EXPECT_EQ(addresses_from_args({row.arg}, dir, "tessaloume"), row.expected) << row.arg;
  }
#ifdef _WIN32
  const std::string absolute = "C:\\x.dst", absolute_url = "file:///C:/x.dst";
#else
  const std::string absolute = "/x.dst", absolute_url = "file:///x.dst";
#endif
  // "a" is relative and not in `dir`, so it drops out, while the two own-scheme links stay on
  // either side of the converted absolute path.
  EXPECT_EQ(addresses_from_args({"a", "tessaloume://one", absolute, "tessaloume://two"}, dir,
                                "tessaloume"),
            (std::vector<std::string>{"tessaloume://one", absolute_url, "tessaloume://two"}));
  fs::remove_all(dir);
}

TEST(FileUrlFromPath, EncodesEverythingOutsideTheUnreservedSet) {
  // A space, '%', '#' and '?' are encoded as %20, %25, %23 and %3F; '.' and '..' segments are
  // folded, so /a/./b/../c.tlf gives /a/c.tlf.
  EXPECT_EQ(file_url_from_path("/a/b c/%#?.vemb"), "file:///a/b%20c/%25%23%3F.vemb");
  EXPECT_EQ(file_url_from_path("/a/./b/../c.tlf"), "file:///a/c.tlf");
#ifdef _WIN32
  EXPECT_EQ(file_url_from_path(fs::path(u8"C:\\a\\b c\\.\\Ο χρήστης.vemb")),
            "file:///C:/a/b%20c/%CE%9F%20%CF%87%CF%81%CE%AE%CF%83%CF%84%CE%B7%CF%82.vemb");
  // The drive letter keeps its case, and '/' works as a separator just as '\\' does.
  EXPECT_EQ(file_url_from_path("d:/x/../y.tlf"), "file:///d:/y.tlf");
#endif
}

}  // namespace
}  // namespace tl::plugins::deep_link
