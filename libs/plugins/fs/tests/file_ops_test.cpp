#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tl/plugins/file_ops.hpp"

namespace tl::plugins::files {
namespace {

namespace fs = std::filesystem;

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tl-file-ops-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  std::vector<std::string> lines_of(std::string_view text) {
    put(dir / "t.txt", text);
    auto reader = LineReader::open(dir / "t.txt");
    EXPECT_TRUE(reader.ok());
    std::vector<std::string> out;
    for (;;) {
      auto line = (*reader)->next();
      EXPECT_TRUE(line.ok());
      if (!*line) break;
      out.push_back(**line);
    }
    EXPECT_FALSE((*reader)->next().value());  // stays at the end
    return out;
  }
  fs::path dir;
};

TEST_F(FileOps, LinesEndAtLfOrCrlfAndALastLineNeedsNoBreak) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\r\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(lines_of("a\n"), (V{"a"}));
  EXPECT_EQ(lines_of(""), V{});
  EXPECT_EQ(lines_of("\n\r\n"), (V{"", ""}));
  EXPECT_EQ(lines_of("a\rb"), (V{"a\rb"}));            // a lone CR ends nothing
  EXPECT_EQ(lines_of("\xff\n"), (V{"\xef\xbf\xbd"}));  // invalid UTF-8 replaced
}

TEST_F(FileOps, WriteReplacesWholeOrAppendsAndLeavesNoTemporaryFile) {
  auto p = dir / "a.bin";
  ASSERT_TRUE(write_all(p, {1, 2, 3}, false, true).ok());
  ASSERT_TRUE(write_all(p, {9}, false, true).ok());
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{9}));
  ASSERT_TRUE(write_all(p, {8}, true, true).ok());
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileOps, FailuresNameTheStepAndTheSystemsText) {
  EXPECT_EQ(read_all(dir / "missing").error(), "read file: No such file or directory");
  EXPECT_EQ(write_all(dir / "missing", {1}, false, false).error(),
            "write file: No such file or directory");
  EXPECT_EQ(write_all(dir, {1}, false, true).error(), "write file: Is a directory");
  EXPECT_EQ(write_all(dir / "no" / "x", {1}, false, true).error(),
            "write file: No such file or directory");
  ASSERT_TRUE(make_dir(dir / "d", false).ok());
  EXPECT_EQ(make_dir(dir / "d", false).error(), "create folder: File exists");
  EXPECT_TRUE(make_dir(dir / "d", true).ok());
  EXPECT_EQ(read_dir(dir / "missing").error().rfind("read folder: ", 0), 0u);
  EXPECT_EQ(FileHandle::open(dir / "missing", {.write = true}).error(),
            "open file: No such file or directory");
}

TEST_F(FileOps, ReadDirTellsLinksFromWhatTheyPointTo) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs extra rights on Windows";
#endif
  put(dir / "f", "x");
  fs::create_directory(dir / "d");
  fs::create_symlink(dir / "d", dir / "l");
  auto entries = read_dir(dir);
  ASSERT_TRUE(entries.ok());
  std::map<std::string, std::tuple<bool, bool, bool>> got;
  for (const auto& e : *entries) got[e.name] = {e.is_directory, e.is_file, e.is_symlink};
  EXPECT_EQ(got["f"], std::make_tuple(false, true, false));
  EXPECT_EQ(got["d"], std::make_tuple(true, false, false));
  EXPECT_EQ(got["l"], std::make_tuple(false, false, true));
}

TEST_F(FileOps, AHandleWritesWhereItsModeSays) {
  auto p = dir / "h.bin";
  {
    auto h = FileHandle::open(p, {.write = true, .create = true});
    ASSERT_TRUE(h.ok());
    EXPECT_EQ((*h)->write({1, 2}).value(), 2u);
  }
  {
    auto h = FileHandle::open(p, {.append = true});
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE((*h)->write({3}).ok());
  }
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(FileHandle::open(p, {.create_new = true}).ok());
}

}  // namespace
}  // namespace tl::plugins::files
