/*
 * Tests the file operations directly on disk places below a fresh temporary folder, with no scope
 * check in front of them. SetUp makes a folder named from the steady clock and TearDown removes
 * it, so tests leave nothing behind; at() builds a place from that folder and a list of names. The
 * cases cover line splitting, whole-file replacement through a temporary name, exact error texts,
 * links, FIFOs, hard links, kept permissions and a read too large for memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "tl/plugins/file_ops.hpp"

namespace tl::plugins::files {
namespace {

namespace fs = std::filesystem;

// The system's own words for an error, as the commands report them.
std::string sys_text(std::errc e) {
#ifdef _WIN32
  // Windows says these with its own codes: ERROR_FILE_NOT_FOUND and ERROR_ALREADY_EXISTS.
  if (e == std::errc::no_such_file_or_directory) return std::system_category().message(2);
  if (e == std::errc::file_exists) return std::system_category().message(183);
#endif
  return std::make_error_code(e).message();
}

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The steady clock count keeps folders of separate runs apart; remove_all first clears any
    // leftover of the same name.
    dir = fs::temp_directory_path() /
          ("tl-file-ops-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode keeps "\r\n" exactly as written, which the line tests depend on.
  void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A place below the test's folder, which stands for the trusted one.
  disk::Place at(std::vector<std::string> names = {}) const { return {dir, std::move(names)}; }
  // Writes the text to t.txt, then calls next until it yields an empty optional, collecting each
  // line on the way.
  std::vector<std::string> lines_of(std::string_view text) {
    put(dir / "t.txt", text);
    auto reader = LineReader::open(at({"t.txt"}));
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
  // Traced: the LF after "a\r" ends the first line and its CR is dropped, "b" ends at the next LF,
  // and "c" is returned when the read finds end of file with a non-empty line.
  EXPECT_EQ(lines_of("a\r\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(lines_of("a\n"), (V{"a"}));
  EXPECT_EQ(lines_of(""), V{});
  // A file of only breaks gives one empty line per break, the CR of the second being removed.
  EXPECT_EQ(lines_of("\n\r\n"), (V{"", ""}));
  EXPECT_EQ(lines_of("a\rb"), (V{"a\rb"}));            // a lone CR ends nothing
  EXPECT_EQ(lines_of("\xff\n"), (V{"\xef\xbf\xbd"}));  // invalid UTF-8 replaced
}

TEST_F(FileOps, WriteReplacesWholeOrAppendsAndLeavesNoTemporaryFile) {
  auto p = at({"a.bin"});
  // The second write replaces the first whole and the third appends; afterwards only a.bin is in
  // the folder, so the temporary file was renamed onto it.
  ASSERT_TRUE(write_all(p, {1, 2, 3}, false, true).ok());
  ASSERT_TRUE(write_all(p, {9}, false, true).ok());
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{9}));
  ASSERT_TRUE(write_all(p, {8}, true, true).ok());
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileOps, ANameAsLongAsTheSystemAllowsIsWrittenAndReplaced) {
  // Copied whole, a name this long would make the temporary one too long; temporary_beside keeps
  // only its first 64 bytes, and two rounds test both creating and replacing.
  const std::string name(255, 'n');
  for (char round : {'1', '2'}) {
    auto r = write_all(at({name}), {static_cast<std::uint8_t>(round)}, false, true);
    ASSERT_TRUE(r.ok()) << round << ": " << r.error();
    EXPECT_EQ(text_of(dir / name), std::string(1, round));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileOps, FailuresNameTheStepAndTheSystemsText) {
  const auto missing = sys_text(std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_all(at({"missing"})).error(), "read file: " + missing);
  // Said by the plugin itself, which looked before it wrote.
  EXPECT_EQ(write_all(at({"missing"}), {1}, false, false).error(),
            "write file: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
  // The test folder itself is a Folder entry, so replaceable refuses it before any temporary file
  // is made.
  EXPECT_EQ(write_all(at(), {1}, false, true).error(), "write file: Is a directory");
  // A missing middle folder fails while the parent is opened, so the system's not-found text is
  // reported.
  EXPECT_EQ(write_all(at({"no", "x"}), {1}, false, true).error(), "write file: " + missing);
  ASSERT_TRUE(make_dir(at({"d"}), false).ok());
  // Without recursive an existing folder is an error; with it, both an existing folder and a chain
  // of new ones succeed.
  EXPECT_EQ(make_dir(at({"d"}), false).error(),
            "create folder: " + sys_text(std::errc::file_exists));
  EXPECT_TRUE(make_dir(at({"d"}), true).ok());
  EXPECT_TRUE(make_dir(at({"d", "e", "f"}), true).ok());
  EXPECT_EQ(read_dir(at({"missing"})).error(), "read folder: " + missing);
  EXPECT_EQ(FileHandle::open(at({"missing"}), {.write = true}).error(), "open file: " + missing);
  // A ".." name is refused by the walk that opens the place, even though no scope check ran here.
  EXPECT_EQ(read_all(at({"..", "x"})).error(), "read file: path leads out of its folder");
  EXPECT_EQ(exists(at({"missing"})).value(), false);
  // A missing parent folder also counts as absent rather than as a failure.
  EXPECT_EQ(exists(at({"missing", "deeper"})).value(), false);
}

TEST_F(FileOps, ReadDirTellsLinksFromWhatTheyPointTo) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs extra rights on Windows";
#endif
  put(dir / "f", "x");
  fs::create_directory(dir / "d");
  fs::create_symlink(dir / "d", dir / "l");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);  // listed, never opened
#endif
  auto entries = read_dir(at());
  ASSERT_TRUE(entries.ok());
  std::map<std::string, std::tuple<bool, bool, bool>> got;
  for (const auto& e : *entries) got[e.name] = {e.is_directory, e.is_file, e.is_symlink};
  EXPECT_EQ(got["f"], std::make_tuple(false, true, false));
  EXPECT_EQ(got["d"], std::make_tuple(true, false, false));
  EXPECT_EQ(got["l"], std::make_tuple(false, false, true));
#ifndef _WIN32
  // A FIFO is listed with all three flags false.
  EXPECT_EQ(got["p"], std::make_tuple(false, false, false));
#endif
  // exists asks about the link itself, not its target, so it is true here.
  EXPECT_EQ(exists(at({"l"})).value(), true);
  // Nothing is read, written or listed through the link.
  const auto link = std::string("path holds a symbolic link");
  EXPECT_EQ(read_dir(at({"l"})).error(), "read folder: " + link);
  // Both writing below a link and replacing the link itself are refused, and nothing reaches the
  // folder the link points to.
  EXPECT_EQ(write_all(at({"l", "x"}), {1}, false, true).error(), "write file: " + link);
  EXPECT_EQ(write_all(at({"l"}), {1}, false, true).error(), "write file: " + link);
  EXPECT_FALSE(fs::exists(dir / "d" / "x"));
}

TEST_F(FileOps, AHandleWritesWhereItsModeSays) {
  auto p = at({"h.bin"});
  {
    auto h = FileHandle::open(p, {.write = true, .create = true});
    ASSERT_TRUE(h.ok());
    // write answers with the number of bytes taken, here 2.
    EXPECT_EQ((*h)->write({1, 2}).value(), 2u);
  }
  {
    auto h = FileHandle::open(p, {.append = true});
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE((*h)->write({3}).ok());
  }
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{1, 2, 3}));
  // create_new refuses a file that already exists.
  EXPECT_FALSE(FileHandle::open(p, {.create_new = true}).ok());
  {
    auto h = FileHandle::open(p, {.write = true, .truncate = true});
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE((*h)->write({4}).ok());
  }
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{4}));
  // Without a write flag a handle reads, "create" and "truncate" notwithstanding.
  ASSERT_TRUE(FileHandle::open(p, {.create = true, .truncate = true}).ok());
  // Without a write flag FileHandle::open takes none of its write branches, so create and truncate
  // are ignored and the content stays.
  EXPECT_EQ(read_all(p).value(), (std::vector<std::uint8_t>{4}));
}

TEST_F(FileOps, NothingWritesInPlaceToAFileWithOtherNames) {
  fs::create_directory(dir / "elsewhere");
  put(dir / "elsewhere" / "target", "keep");
  std::error_code ec;
  // The hard link gives one file two names; where the system cannot make one, the test is skipped.
  fs::create_hard_link(dir / "elsewhere" / "target", dir / "hard", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  // Appending or opening for writing in place is refused, so the content under the other name
  // cannot change.
  EXPECT_EQ(write_all(at({"hard"}), {1}, true, true).error(),
            "write file: file has more than one link");
  for (FileHandle::Mode mode :
       {FileHandle::Mode{.write = true}, {.append = true}, {.write = true, .truncate = true}}) {
    EXPECT_EQ(FileHandle::open(at({"hard"}), mode).error(),
              "open file: file has more than one link");
  }
  EXPECT_EQ(text_of(dir / "elsewhere" / "target"), "keep");
  // Replacing the name whole writes a new file: the other name keeps the old content.
  ASSERT_TRUE(write_all(at({"hard"}), {'n', 'e', 'w'}, false, true).ok());
  EXPECT_EQ(text_of(dir / "hard"), "new");
  EXPECT_EQ(text_of(dir / "elsewhere" / "target"), "keep");
}

#ifndef _WIN32
TEST_F(FileOps, ReplacingAFileKeepsItsPermissions) {
  // A file its owner kept private must not become readable by others once it is saved over.
  put(dir / "private", "old");
  // The two modes differ in group and other bits, so each result shows the old file's permissions
  // were passed on by write_all.
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0600), 0);
  put(dir / "shared", "old");
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0664), 0);
  for (const char* name : {"private", "shared"}) {
    ASSERT_TRUE(write_all(at({name}), {'n', 'e', 'w'}, false, true).ok());
    EXPECT_EQ(text_of(dir / name), "new");
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "private").c_str(), &st), 0);
  // Masking with 07777 compares only the permission bits, not the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dir / "shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}
#endif

#ifndef _WIN32
TEST_F(FileOps, AFileTooLargeForMemoryIsAnErrorNotAnEndOfTheProgram) {
  // Where the system promises any amount of memory the read would not fail but exhaust it.
  std::ifstream policy("/proc/sys/vm/overcommit_memory");
  int overcommit = -1;
  // With overcommit mode 1 memory is never refused, so the read would exhaust it instead of
  // failing; an unreadable setting skips the test as well.
  if (!(policy >> overcommit) || overcommit == 1) GTEST_SKIP() << "memory is never refused here";
  // A sparse file: 8 TiB that take no room on the disk.
  std::ofstream(dir / "huge").close();
  if (::truncate((dir / "huge").c_str(), off_t{1} << 43) != 0)
    GTEST_SKIP() << "no file that large here: " << std::strerror(errno);
  // The test expects read_all to report the failed allocation as not_enough_memory instead of
  // ending the program.
  EXPECT_EQ(read_all(at({"huge"})).error(),
            "read file: " + std::make_error_code(std::errc::not_enough_memory).message());
}

TEST_F(FileOps, AFifoIsRefusedAtOnceByEveryCommandThatWouldOpenIt) {
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
  const auto p = at({"p"});
  const std::string no = "not a regular file";
  // Opening a FIFO could wait for a writer; every call here is expected to fail with the
  // not-regular text instead.
  EXPECT_EQ(read_all(p).error(), "read file: " + no);
  EXPECT_EQ(LineReader::open(p).error(), "open file: " + no);
  EXPECT_EQ(FileHandle::open(p, {}).error(), "open file: " + no);
  EXPECT_EQ(FileHandle::open(p, {.write = true}).error(), "open file: " + no);
  EXPECT_EQ(write_all(p, {1}, true, true).error(), "write file: " + no);
  // The replacing write looks before it writes: replaceable maps the Other kind to not_regular.
  EXPECT_EQ(write_all(p, {1}, false, true).error(), "write file: " + no);
  // exists only asks the entry's kind, so the FIFO is still reported as present.
  EXPECT_TRUE(exists(p).value());
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "p").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still there, not replaced
}
#endif

}  // namespace
}  // namespace tl::plugins::files
