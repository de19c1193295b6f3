// The descriptor walk: every name below the trusted folder is a plain entry, reached without
// following a link, and what is opened is then used through its descriptor alone.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "disk_fixture.hpp"

namespace tl::disk {
namespace {

namespace fs = std::filesystem;
using testing::DiskFixture;
using Create = OpenMode::Create;

std::string read_text(const File& f) {
  std::error_code ec;
  auto bytes = read_to_end(f, ec);
  EXPECT_FALSE(ec) << ec.message();
  return std::string(bytes.begin(), bytes.end());
}

// Each test runs with the system's own one-step lookup and with the walk by names that stands in
// where the system has none.
class Beneath : public DiskFixture, public ::testing::WithParamInterface<Walk> {
 protected:
  Parent parent(std::vector<std::string> names, std::error_code& ec) {
    return open_parent(at(std::move(names)), ec, GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(BothWalks, Beneath, ::testing::Values(Walk::Auto, Walk::Components),
                         [](const auto& info) {
                           return info.param == Walk::Auto ? "SystemLookup" : "ByNames";
                         });

TEST_P(Beneath, ReachesAFileThroughPlainFolders) {
  fs::create_directories(inside / "a" / "b");
  put(inside / "a" / "b" / "f.txt", "deep");
  std::error_code ec;
  auto p = parent({"a", "b", "f.txt"}, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(p.name, "f.txt");
  auto f = open_in(p.folder, p.name, {.read = true}, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(read_text(f), "deep");

  parent({"a", "missing", "f.txt"}, ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  parent({"a", "b", "f.txt", "x"}, ec);
  EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST_P(Beneath, RefusesNamesThatLeaveTheFolder) {
  fs::create_directories(inside / "a");
  put(outside / "x", "secret");
  const std::vector<std::string> rows[] = {
      {".."},
      {"..", "outside", "x"},
      {"a", "..", "..", "outside", "x"},
      {"a", ".."},
      {""},
      {"a", ""},
      {"."},
      {"a", ".", "x"},
      {"a/../../outside/x"},
      {std::string("a\0b", 3)},
  };
  for (const auto& names : rows) {
    std::error_code ec;
    parent(names, ec);
    EXPECT_EQ(ec, Refusal::outside) << ::testing::PrintToString(names);
  }
  std::error_code ec;
  auto p = parent({"a", "x"}, ec);
  ASSERT_FALSE(ec);
  for (const char* name : {"..", "", "../outside/x"}) {
    open_in(p.folder, name, {.read = true}, ec);
    EXPECT_EQ(ec, Refusal::outside) << name;
    open_folder_in(p.folder, name, ec);
    EXPECT_EQ(ec, Refusal::outside) << name;
  }
}

TEST_P(Beneath, RefusesEveryLinkOnTheWayAndAtTheEnd) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  put(outside / "secret", "keep");
  fs::create_directory(inside / "real");
  fs::create_directory_symlink(outside, inside / "out");
  fs::create_directory_symlink(inside / "real", inside / "in");  // even one that stays inside
  fs::create_symlink(outside / "secret", inside / "file-link");
  fs::create_symlink(outside / "new", inside / "dangling");

  fs::create_directory_symlink(outside, inside / "real" / "out");
  const std::vector<std::string> rows[] = {
      {"out", "secret"}, {"in", "secret"}, {"real", "out", "secret"}, {"real", "out", "x", "y"}};
  for (const auto& names : rows) {
    std::error_code ec;
    parent(names, ec);
    EXPECT_EQ(ec, Refusal::symbolic_link) << ::testing::PrintToString(names);
  }
  std::error_code ec;
  auto top = parent({"x"}, ec);
  ASSERT_FALSE(ec);
  const OpenMode modes[] = {{.read = true},
                            {.write = true},
                            {.append = true},
                            {.write = true, .truncate = true, .create = Create::IfMissing}};
  for (const auto& mode : modes) {
    for (const char* name : {"file-link", "dangling"}) {
      open_in(top.folder, name, mode, ec);
      EXPECT_EQ(ec, Refusal::symbolic_link) << name;
    }
  }
  open_folder_in(top.folder, "out", ec);
  EXPECT_EQ(ec, Refusal::symbolic_link);
  EXPECT_EQ(text_of(outside / "secret"), "keep");
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_P(Beneath, AWriteToAFileWithOtherNamesIsRefusedAndLeavesItWhole) {
  put(outside / "target", "keep");
  std::error_code ec;
  fs::create_hard_link(outside / "target", inside / "hard", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  auto p = parent({"hard"}, ec);
  ASSERT_FALSE(ec);
  const OpenMode writes[] = {{.write = true},
                             {.append = true},
                             {.read = true, .write = true},
                             {.write = true, .truncate = true},
                             {.write = true, .create = Create::IfMissing}};
  for (const auto& mode : writes) {
    open_in(p.folder, p.name, mode, ec);
    EXPECT_EQ(ec, Refusal::several_links);
    EXPECT_EQ(ec.message(), "file has more than one link");
  }
  EXPECT_EQ(text_of(outside / "target"), "keep");
  auto f = open_in(p.folder, p.name, {.read = true}, ec);  // reading it changes nothing
  ASSERT_FALSE(ec);
  EXPECT_EQ(read_text(f), "keep");
}

#ifndef _WIN32
TEST_P(Beneath, FifosAndSocketsAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((inside / "pipe").c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto sock = (inside / "sock").string();
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  sock.copy(addr.sun_path, sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  std::error_code ec;
  auto p = parent({"pipe"}, ec);
  ASSERT_FALSE(ec);
  const OpenMode modes[] = {{.read = true},
                            {.write = true},
                            {.append = true, .create = Create::IfMissing},
                            {.read = true, .write = true}};
  for (const char* name : {"pipe", "sock"}) {
    for (const auto& mode : modes) {
      open_in(p.folder, name, mode, ec);
      EXPECT_EQ(ec, Refusal::not_regular) << name;
      EXPECT_EQ(ec.message(), "not a regular file");
    }
    open_regular(inside / name, ec);
    EXPECT_EQ(ec, Refusal::not_regular) << name;
  }
  ::close(s);
}
#endif

TEST_P(Beneath, NoNamesIsTheTrustedFolderItself) {
  put(inside / "f", "x");
  std::error_code ec;
  auto p = parent({}, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(p.name, ".");
  open_in(p.folder, p.name, {.read = true}, ec);
  EXPECT_EQ(ec, std::errc::is_a_directory);
  auto self = open_folder_in(p.folder, p.name, ec);
  ASSERT_FALSE(ec);
  auto entries = list(self, ec);
  ASSERT_FALSE(ec);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f");
}

TEST_F(DiskFixture, MakeFoldersMakesWhatIsMissingAndStopsAtALink) {
  const Place fresh{root / "new" / "trusted", {"a", "b"}};
  std::error_code ec;
  make_folders(fresh, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(fs::is_directory(root / "new" / "trusted" / "a" / "b"));
  make_folders(fresh, ec);  // all there already
  EXPECT_FALSE(ec) << ec.message();

  put(inside / "file", "");
  make_folders(at({"file", "x"}), ec);
  EXPECT_EQ(ec, std::errc::not_a_directory);
  make_folders(at({"a", "..", "x"}), ec);
  EXPECT_EQ(ec, Refusal::outside);
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_directory_symlink(outside, inside / "out");
  make_folders(at({"out", "x"}), ec);
  EXPECT_EQ(ec, Refusal::symbolic_link);
  EXPECT_FALSE(fs::exists(outside / "x"));
}

}  // namespace
}  // namespace tl::disk
