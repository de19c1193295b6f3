/*
 * Table tests of the path rules in both styles, fixed explicitly so that every row runs on any
 * platform.
 */
#include <gtest/gtest.h>

#include "tl/plugins/path_rules.hpp"

namespace tl::plugins::path {
namespace {

constexpr Style P = Style::Posix;
constexpr Style W = Style::Windows;

struct One {
  Style style;
  const char* in;
  const char* out;
};

TEST(PathRules, NormalizeResolvesDotsAndSeparators) {
  // Each row gives one input and its normalised form in the given style.
  const One rows[] = {
      {P, "", "."},
      {P, "/", "/"},
      {P, "//a///b/", "/a/b"},
      {P, "/a/./b/../c", "/a/c"},
      {P, "/../a", "/a"},        // nothing above the root
      {P, "a/../../b", "../b"},  // kept above a relative start
      {P, "a\\b", "a\\b"},       // a backslash is a name character here
      {W, "C:/a/b/../c", "C:\\a\\c"},
      {W, "C:\\..\\a", "C:\\a"},
      {W, "c:a\\.\\b", "c:a\\b"},  // drive-relative stays relative
      {W, "\\\\srv\\share\\x\\..\\y", "\\\\srv\\share\\y"},
      {W, "a/b\\c", "a\\b\\c"},
  };
  for (const auto& r : rows) EXPECT_EQ(normalize(r.in, r.style), r.out) << r.in;
}

TEST(PathRules, IsAbsoluteFollowsThePlatform) {
  // On Windows, a drive or a UNC share with a separator is absolute; a bare drive or a single
  // leading separator is not.
  const std::tuple<Style, const char*, bool> rows[] = {
      {P, "/x", true},
      {P, "x", false},
      {P, "C:/x", false},
      {W, "C:\\x", true},
      {W, "C:/x", true},
      {W, "C:x", false},
      {W, "\\x", false},  // rooted on the current drive
                          // only
      {W, "\\\\srv\\s", true},
      {W, "/x", false},
  };
  for (auto [style, in, want] : rows) EXPECT_EQ(is_absolute(in, style), want) << in;
}

TEST(PathRules, DirnameBasenameExtname) {
  struct Row {
    Style style;
    const char* in;
    const char* dir;
    const char* base;
    const char* ext;
  };
  // Each row checks dirname, basename and extname of one input. Trailing separators are ignored,
  // and a root has an empty base.
  const Row rows[] = {
      {P, "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {P, "/a/b/", "/a", "b", ""},
      {P, "/a", "/", "a", ""},
      {P, "/", "/", "", ""},
      {P, "file", ".", "file", ""},
      {P, ".bashrc", ".", ".bashrc", ""},  // a leading dot is no extension
      {P, "a.tar.gz", ".", "a.tar.gz", ".gz"},
      {P, "a.", ".", "a.", "."},
      {W, "C:\\x\\y.vemb", "C:\\x", "y.vemb", ".vemb"},
      {W, "C:\\y", "C:\\", "y", ""},
      {W, "C:/dir/", "C:\\", "dir", ""},
      {W, "C:\\", "C:\\", "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dirname(r.in, r.style), r.dir) << r.in;
    EXPECT_EQ(basename(r.in, {}, r.style), r.base) << r.in;
    EXPECT_EQ(extname(r.in, r.style), r.ext) << r.in;
  }
  EXPECT_EQ(basename("/a/b.vemb", ".vemb", P), "b");
  EXPECT_EQ(basename("/a/.vemb", ".vemb", P), ".vemb");  // the whole name is not cut away
  EXPECT_EQ(basename("/a/b.vemb", ".dst", P), "b.vemb");
}

TEST(PathRules, JoinAndResolve) {
  // join always normalises the concatenation.
  EXPECT_EQ(join({"/data", "agent-saves", "a.vemb"}, P), "/data/agent-saves/a.vemb");
  EXPECT_EQ(join({"/data/", "", "../x"}, P), "/x");
  EXPECT_EQ(join({"a", "/b"}, P), "a/b");  // a later absolute part does not restart a join
  EXPECT_EQ(join({}, P), ".");
  EXPECT_EQ(join({"C:\\data", "agent-saves/a.vemb"}, W), "C:\\data\\agent-saves\\a.vemb");
  EXPECT_EQ(resolve({"a", "b"}, "/cwd", P), "/cwd/a/b");
  EXPECT_EQ(resolve({"/x", "y", "/z", "w"}, "/cwd", P), "/z/w");  // from the last absolute part
  EXPECT_EQ(resolve({}, "/cwd", P), "/cwd");
  // "D:\x" is absolute, so the cwd "C:\cwd" is never used and "..\y" climbs to "D:\y".
  EXPECT_EQ(resolve({"D:\\x", "..\\y"}, "C:\\cwd", W), "D:\\y");
}

}  // namespace
}  // namespace tl::plugins::path
