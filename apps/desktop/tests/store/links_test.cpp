// Links planted in a store's folder must not lead its writes or reads anywhere else.
#include <cerrno>

#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

// Wine cannot make symbolic links (and Windows lets only some users make them).
#ifndef _WIN32
class Links : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    outside = root / "outside.txt";
    write_text(outside, "outside");
  }
  fs::path dir(const StoreUnderTest& s) const { return app_data() / s.folder; }
  fs::path data(const StoreUnderTest& s) const { return dir(s) / (std::string("k.") + s.ext); }
  fs::path side(const StoreUnderTest& s) const { return dir(s) / "k.json"; }
  Answer put(const StoreUnderTest& s, const std::string& bytes_json) {
    return call(s.put, s.put_args("\"k\"", bytes_json, "l"));
  }
  fs::path outside;
};

TEST_F(Links, AWriteGoesThroughNoLinkUnderATemporaryName) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    fs::create_directories(dir(s));
    for (const auto& name :
         {data(s).string() + ".tmp", side(s).string() + ".tmp", data(s).string() + ".prev.tmp"})
      fs::create_symlink(outside, name);
    ASSERT_TRUE(put(s, "[1,2]").ok);
    ASSERT_TRUE(put(s, "[3]").ok);
    EXPECT_EQ(read_text(outside), "outside");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data(s))));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(side(s))));
    EXPECT_EQ(read_text(data(s)), "\x03");
  }
}

TEST_F(Links, AnEntryLinkedOutsideIsNeitherReadNorListedAndAWriteReplacesTheLink) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    fs::create_directories(dir(s));
    fs::create_symlink(outside, data(s));
    write_text(root / "side.json", R"({"label":"l","saved_at":1,"source_mode":"m","id":"k",)"
                                   R"("family":"f","byte_length":7})");
    fs::create_symlink(root / "side.json", side(s));
    EXPECT_EQ(error_of(call(s.get, s.key_args("k"))), std::string(s.read_failed) + sys_text(ELOOP));
    EXPECT_EQ(call(s.list, "{}").json, "[]");

    // The previous entry was a link: nothing to keep, and the link itself is replaced.
    ASSERT_TRUE(put(s, "[4]").ok);
    EXPECT_EQ(read_text(outside), "outside");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data(s))));
    EXPECT_EQ(call(s.get, s.key_args("k")).json, "[4]");
  }
}

#endif

}  // namespace
}  // namespace tl::desktop::testing
