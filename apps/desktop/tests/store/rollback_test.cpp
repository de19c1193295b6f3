// A write that fails part-way must leave the entry as an earlier write left it. The failures are
// real: a folder stands where the write needs a file, or a write passes the file-size limit (root
// ignores permissions, folders and limits it cannot).
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <csignal>

#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

class Rollback : public StoreTest {
 protected:
  fs::path dir(const StoreUnderTest& s) const { return app_data() / s.folder; }
  fs::path data(const StoreUnderTest& s) const { return dir(s) / (std::string("k.") + s.ext); }
  fs::path side(const StoreUnderTest& s) const { return dir(s) / "k.json"; }

  // The names of one complete entry "k", sorted.
  static std::vector<std::string> pair_names(const StoreUnderTest& s) {
    std::vector<std::string> v{"k.json", std::string("k.") + s.ext};
    std::sort(v.begin(), v.end());
    return v;
  }
  Answer put(const StoreUnderTest& s, const std::string& bytes_json, const std::string& label) {
    return call(s.put, s.put_args("\"k\"", bytes_json, label));
  }
  // No data file in the folder is without its side file.
  void expect_no_lonely_data(const StoreUnderTest& s) {
    for (const auto& e : fs::directory_iterator(dir(s))) {
      auto p = e.path();
      if (p.extension() == std::string(".") + s.ext && fs::is_regular_file(p)) {
        EXPECT_TRUE(fs::exists(fs::path(p).replace_extension(".json"))) << p;
      }
    }
  }
};

#ifndef _WIN32  // the file-size limit is a POSIX thing
TEST_F(Rollback, FailedTemporaryWritesLeaveTheEarlierEntryUntouched) {
  // Writes past the file-size limit fail (EFBIG) instead of raising SIGXFSZ.
  struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
      ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &before);
      rlimit limit = before;
      limit.rlim_cur = bytes;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &before);
      ::signal(SIGXFSZ, SIG_DFL);
    }
    rlimit before{};
  };
  // Larger than both stores' data below, smaller than both side files.
  constexpr rlim_t kLimit = 20;
  const std::string big_data = json_bytes(std::string(2 * kLimit, 'x'));
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    ASSERT_TRUE(put(s, "[1,2,3]", "old").ok);
    const std::string old_side = read_text(side(s));
    {
      FileSizeLimit limit(kLimit);
      // The data file's temporary file cannot be written.
      EXPECT_EQ(error_of(put(s, big_data, "new")),
                std::string(s.write_tmp_failed) + sys_text(EFBIG));
      EXPECT_EQ(names_in(dir(s)), pair_names(s));
      // The side file's temporary file cannot be written: the data file's one is taken away.
      EXPECT_EQ(error_of(put(s, "[9]", "new")), "write json tmp: " + sys_text(EFBIG));
      EXPECT_EQ(names_in(dir(s)), pair_names(s));
    }
    EXPECT_EQ(read_text(data(s)), "\x01\x02\x03");
    EXPECT_EQ(read_text(side(s)), old_side);
    EXPECT_EQ(call(s.get, s.key_args("k")).json, "[1,2,3]");
    EXPECT_NE(call(s.list, "{}").json.find("old"), std::string::npos);
    expect_no_lonely_data(s);
  }
}
#endif

TEST_F(Rollback, FailedDataRenameRemovesBothTemporaryFiles) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    ASSERT_TRUE(put(s, "[1]", "old").ok);
    const std::string old_side = read_text(side(s));
    fs::remove(data(s));
    fs::create_directory(data(s));  // a file cannot be renamed over a folder
    EXPECT_EQ(error_of(put(s, "[9]", "new")), std::string(s.rename_failed) + sys_text(EISDIR));
    EXPECT_EQ(names_in(dir(s)), pair_names(s)) << "both temporary files are gone";
    EXPECT_EQ(read_text(side(s)), old_side);
    EXPECT_TRUE(fs::is_directory(data(s)));
  }
}

TEST_F(Rollback, FailedSideRenamePutsTheEarlierDataFileBack) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    ASSERT_TRUE(put(s, "[1,2,3]", "old").ok);
    fs::remove(side(s));
    fs::create_directory(side(s));  // the side file cannot be renamed into place
    EXPECT_EQ(error_of(put(s, "[9,9]", "new")), "rename json: " + sys_text(EISDIR));
    // The recovery copy the earlier write left is still there, and nothing else is.
    EXPECT_EQ(read_text(data(s)), "\x01\x02\x03");
    EXPECT_EQ(call(s.get, s.key_args("k")).json, "[1,2,3]");
    EXPECT_EQ(names_in(dir(s)), pair_names(s));

    // Once the obstacle is gone the next write of the key goes through.
    fs::remove(side(s));
    ASSERT_TRUE(put(s, "[7]", "next").ok);
    EXPECT_EQ(call(s.get, s.key_args("k")).json, "[7]");
    EXPECT_EQ(names_in(dir(s)), pair_names(s));
  }
}

TEST_F(Rollback, FailedSideRenameWithoutEarlierDataLeavesNoDataFile) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    fs::create_directories(side(s));
    EXPECT_EQ(error_of(put(s, "[9,9]", "new")), "rename json: " + sys_text(EISDIR));
    EXPECT_FALSE(fs::exists(data(s)));
    EXPECT_EQ(names_in(dir(s)), (std::vector<std::string>{"k.json"}));
  }
}

#ifndef _WIN32  // Wine cannot make symbolic links
TEST_F(Rollback, LeftoverTemporaryFilesNeitherDisturbNorReachTheNextWrite) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    // What an interrupted write may leave, and links planted under temporary names: a write goes
    // to files of its own, created new, so none of them is written through or read.
    const fs::path outside = root / "outside.txt";
    write_text(outside, "keep");
    write_text(data(s).string() + ".tmp", std::string(1000, 'x'));
    fs::create_symlink(outside, side(s).string() + ".tmp");
    fs::create_symlink(outside, data(s).string() + ".prev.tmp");
    const auto leftovers = names_in(dir(s));
    ASSERT_TRUE(put(s, "[1,2]", "fresh").ok);
    ASSERT_TRUE(put(s, "[3]", "again").ok);
    EXPECT_EQ(read_text(data(s)), "\x03");
    EXPECT_EQ(read_text(outside), "keep");
    auto names = names_in(dir(s));
    for (const auto& n : pair_names(s)) names.erase(std::find(names.begin(), names.end(), n));
    EXPECT_EQ(names, leftovers);
    auto list = nlohmann::json::parse(call(s.list, "{}").json);
    ASSERT_EQ(list.size(), 1u);
  }
}
#endif

}  // namespace
}  // namespace tl::desktop::testing
