// A write that fails part-way must leave the entry as an earlier write left it. The failures are
// real: a folder stands where the write needs a file (root ignores permissions, folders it cannot).
#include <cerrno>

#include "store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

class Rollback : public StoreTest {
 protected:
  fs::path dir(const StoreUnderTest& s) const { return app_data() / s.folder; }
  fs::path data(const StoreUnderTest& s) const { return dir(s) / (std::string("k.") + s.ext); }
  fs::path side(const StoreUnderTest& s) const { return dir(s) / "k.json"; }
  fs::path data_tmp(const StoreUnderTest& s) const { return data(s).string() + ".tmp"; }
  fs::path side_tmp(const StoreUnderTest& s) const { return dir(s) / "k.json.tmp"; }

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

TEST_F(Rollback, FailedTemporaryWritesLeaveTheEarlierEntryUntouched) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    ASSERT_TRUE(put(s, "[1,2,3]", "old").ok);
    const std::string old_side = read_text(side(s));

    // The data file's temporary file cannot be written.
    fs::create_directory(data_tmp(s));
    EXPECT_EQ(error_of(put(s, "[9]", "new")), std::string(s.write_tmp_failed) + sys_text(EISDIR));
    EXPECT_FALSE(fs::exists(side_tmp(s)));
    fs::remove(data_tmp(s));

    // The side file's temporary file cannot be written: the data file's one is taken away.
    fs::create_directory(side_tmp(s));
    EXPECT_EQ(error_of(put(s, "[9]", "new")), "write json tmp: " + sys_text(EISDIR));
    EXPECT_FALSE(fs::exists(data_tmp(s)));
    fs::remove(side_tmp(s));

    EXPECT_EQ(read_text(data(s)), "\x01\x02\x03");
    EXPECT_EQ(read_text(side(s)), old_side);
    EXPECT_EQ(call(s.get, s.key_args("k")).json, "[1,2,3]");
    EXPECT_NE(call(s.list, "{}").json.find("old"), std::string::npos);
    expect_no_lonely_data(s);
  }
}

TEST_F(Rollback, FailedDataRenameRemovesBothTemporaryFiles) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    ASSERT_TRUE(put(s, "[1]", "old").ok);
    const std::string old_side = read_text(side(s));
    fs::remove(data(s));
    fs::create_directory(data(s));  // a file cannot be renamed over a folder
    EXPECT_EQ(error_of(put(s, "[9]", "new")), std::string(s.rename_failed) + sys_text(EISDIR));
    EXPECT_FALSE(fs::exists(data_tmp(s)));
    EXPECT_FALSE(fs::exists(side_tmp(s)));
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

TEST_F(Rollback, LeftoverTemporaryFilesAreOverwrittenByTheNextWrite) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    // What an interrupted write may leave: long temporary files and a stale backup.
    write_text(data_tmp(s), std::string(1000, 'x'));
    write_text(side_tmp(s), std::string(1000, 'y'));
    write_text(data(s).string() + ".prev.tmp", "stale");
    ASSERT_TRUE(put(s, "[1,2]", "fresh").ok);
    EXPECT_EQ(read_text(data(s)), "\x01\x02");
    EXPECT_EQ(names_in(dir(s)).size(), 3u) << "data, side, and the untouched stale backup";
    ASSERT_TRUE(put(s, "[3]", "again").ok);
    EXPECT_EQ(names_in(dir(s)), pair_names(s));
    auto list = nlohmann::json::parse(call(s.list, "{}").json);
    ASSERT_EQ(list.size(), 1u);
  }
}

}  // namespace
}  // namespace tl::desktop::testing
