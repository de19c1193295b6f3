/*
 * Tests the commands that open a file named by a path. open_project_from_path, open_font_from_path
 * and open_embroidery_from_path each accept only their own extensions, compared without regard to
 * ASCII case, and answer the file's bytes as a JSON array. read_embroidery_sidecar looks beside a
 * machine file for a file of the same stem ending in inf, edr or col, and answers its bytes and
 * extension, or null. The tests fix the order of checks: a NUL in the path is refused first, then
 * a wrong extension, then anything not a regular file, and only then the read, whose system error
 * text is reported.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

// Adds two helpers over StoreTest: at joins a name under the fixture's root folder, and open sends
// a path as a command's single argument.
class OpenByPath : public StoreTest {
 protected:
  std::string at(const std::string& name) const { return (root / name).string(); }
  Answer open(const char* command, const std::string& path) {
    // Dumping the path through the JSON library quotes and escapes it, so paths holding a NUL or
    // other control bytes reach the command intact.
    return call(command, R"({"path":)" + nlohmann::json(path).dump() + "}");
  }
};

TEST_F(OpenByPath, ChecksTheExtensionThenReadsTheWholeFile) {
  // Every file holds "hi", which the commands answer as [104,105].
  for (const char* name : {"p.vemb", "P.VEMB", "f.tlf", "f.TLF", "m.dst", "m.PES", "m.10o", "m.10O",
                           "m.hus", "m.u01", "a.b.jef"})
    write_text(root / name, "hi");
  struct Row {
    const char* command;
    std::string path;
    std::string error;  // empty: answers the file's bytes
  };
  // The rows show that the check ignores ASCII case and looks only at the last extension. A name
  // that is only ".vemb" and the root folder itself both fail it. A missing file with a good
  // extension passes the check and fails in the read with the ENOENT text.
  const Row rows[] = {
      {"open_project_from_path", at("p.vemb"), ""},
      {"open_project_from_path", at("P.VEMB"), ""},
      {"open_project_from_path", at("p.vemb.bak"),
       "refusing to open non-.vemb path: " + at("p.vemb.bak")},
      {"open_project_from_path", at(".vemb"), "refusing to open non-.vemb path: " + at(".vemb")},
      {"open_project_from_path", at("f.tlf"), "refusing to open non-.vemb path: " + at("f.tlf")},
      {"open_project_from_path", at("missing.vemb"), "read project: " + sys_text(ENOENT)},
      {"open_project_from_path", root.string(),
       "refusing to open non-.vemb path: " + root.string()},
      {"open_font_from_path", at("f.tlf"), ""},
      {"open_font_from_path", at("f.TLF"), ""},
      {"open_font_from_path", at("p.vemb"), "refusing to open non-.tlf path: " + at("p.vemb")},
      {"open_font_from_path", at("missing.tlf"), "read font: " + sys_text(ENOENT)},
      {"open_embroidery_from_path", at("m.dst"), ""},
      {"open_embroidery_from_path", at("m.PES"), ""},
      {"open_embroidery_from_path", at("m.10o"), ""},
      {"open_embroidery_from_path", at("m.10O"), ""},
      {"open_embroidery_from_path", at("m.hus"), ""},
      {"open_embroidery_from_path", at("m.u01"), ""},
      {"open_embroidery_from_path", at("a.b.jef"), ""},
      {"open_embroidery_from_path", at("m.dst.zip"),
       "refusing to open non-embroidery path: " + at("m.dst.zip")},
      {"open_embroidery_from_path", at("m.dstx"),
       "refusing to open non-embroidery path: " + at("m.dstx")},
      {"open_embroidery_from_path", at("m.inf"),
       "refusing to open non-embroidery path: " + at("m.inf")},
      {"open_embroidery_from_path", at("missing.exp"), "read embroidery: " + sys_text(ENOENT)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.path);
    auto a = open(row.command, row.path);
    // An empty error text marks a row that must succeed.
    if (row.error.empty()) {
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(a.json, "[104,105]");
    } else {
      EXPECT_EQ(error_of(a), row.error);
    }
  }
}

TEST_F(OpenByPath, AFolderWithTheRightExtensionFailsInTheRead) {
  // The name passes the .dst check, so a folder gets as far as the read and fails there with
  // EISDIR, not with the not-a-regular-file refusal that pipes and devices get.
  fs::create_directories(root / "folder.dst");
  EXPECT_EQ(error_of(open("open_embroidery_from_path", at("folder.dst"))),
            "read embroidery: " + sys_text(EISDIR));
}

TEST_F(OpenByPath, RelativePathsAreTakenFromTheCurrentFolder) {
  write_text(root / "rel.vemb", "r");
  write_text(root / "rel.inf", "i");
  // The working folder is shared by the whole process, so it is put back straight after the two
  // calls, before any check runs.
  auto before = fs::current_path();
  fs::current_path(root);
  auto project = open("open_project_from_path", "rel.vemb");
  auto side = open("read_embroidery_sidecar", "rel.dst");
  fs::current_path(before);
  EXPECT_EQ(project.json, "[114]");
  // rel.dst need not exist: its sidecar rel.inf holds "i", byte 105, and the project file holds
  // "r", byte 114.
  EXPECT_EQ(side.json, R"({"bytes":[105],"ext":"inf"})");
}

TEST_F(OpenByPath, SidecarIsTheFirstFileOfInfEdrCol) {
  struct Row {
    std::vector<const char*> files;  // beside "m.dst"; a trailing '/' makes a folder
    const char* answer;
  };
  // Each file holds its own name, so the answer's bytes show which file was picked. The fifth row
  // shows that an extension followed by more text, a different stem, or the machine extension left
  // in the name are never taken.
  const Row rows[] = {
      {{"m.inf", "m.edr", "m.col"}, R"({"bytes":[109,46,105,110,102],"ext":"inf"})"},
      {{"m.edr", "m.col"}, R"({"bytes":[109,46,101,100,114],"ext":"edr"})"},
      {{"m.col"}, R"({"bytes":[109,46,99,111,108],"ext":"col"})"},
      {{"m.inf/", "m.col"},
       R"({"bytes":[109,46,99,111,108],"ext":"col"})"},  // a folder is passed over
      {{"m.INF.x", "m.dst.inf", "other.inf"}, "null"},
      {{}, "null"},
  };
  for (const auto& row : rows) {
    // The side folder is rebuilt for each row so files from one row never satisfy the next.
    fs::remove_all(root / "side");
    fs::create_directories(root / "side");
    std::string trace;
    for (const char* f : row.files) {
      trace += std::string(f) + " ";
      std::string name(f);
      if (name.ends_with("/")) {
        fs::create_directories(root / "side" / name);
      } else {
        write_text(root / "side" / name, name);
      }
    }
    SCOPED_TRACE(trace);
    // The machine file itself need not exist, and its own extension is not checked.
    for (const char* machine : {"m.dst", "m.txt", "m"}) {
      // All three machine names have the stem "m", so each must give the row's answer.
      auto a = open("read_embroidery_sidecar", (root / "side" / machine).string());
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(a.json, row.answer) << machine;
    }
  }
}

#ifndef _WIN32  // links, named pipes and devices as POSIX makes them
TEST_F(OpenByPath, SidecarKeepsAllButTheLastExtensionAndFollowsLinks) {
  write_text(root / "a.b.edr", "e");
  // Only the last extension of the machine name is dropped, so a.b.pes is matched by a.b.edr.
  EXPECT_EQ(open("read_embroidery_sidecar", at("a.b.pes")).json, R"({"bytes":[101],"ext":"edr"})");
  fs::create_symlink(root / "a.b.edr", root / "l.col");
  // The link is followed to read the bytes, but ext reports the link's own extension, col, not its
  // target's.
  EXPECT_EQ(open("read_embroidery_sidecar", at("l.dst")).json, R"({"bytes":[101],"ext":"col"})");
  fs::create_symlink(root / "nowhere", root / "d.inf");  // a dangling link is no file
  // With nothing else beside it, the dangling link leaves no candidate, so the answer is null.
  EXPECT_EQ(open("read_embroidery_sidecar", at("d.dst")).json, "null");
}
#endif

TEST_F(OpenByPath, SidecarWithoutAFileNameAnswersNull) {
  // A file named ".inf" sits in the root, which the second path leads back to; the null answers
  // show that a path ending in "/", "." or ".." yields no file name and so no stem.
  write_text(root / ".inf", "hidden");
  for (std::string path : {std::string("/"), (root / "x" / "..").string(), std::string("..")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(open("read_embroidery_sidecar", path).json, "null");
  }
}

#ifndef _WIN32  // links, named pipes and devices as POSIX makes them
TEST_F(OpenByPath, AnUnreadableSidecarFailsWithItsPathEvenWhenALaterOneIsReadable) {
  // /proc/self/mem is a file whose first page is never mapped: reading it fails even for root.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc here";
  fs::create_symlink("/proc/self/mem", root / "m.inf");
  write_text(root / "m.edr", "e");
  auto a = open("read_embroidery_sidecar", at("m.dst"));
  // The first candidate fails to read, and the error names it and carries EIO; the readable m.edr
  // after it is not tried.
  EXPECT_EQ(error_of(a), "read sidecar " + at("m.inf") + ": " + sys_text(EIO));
}
#endif

TEST_F(OpenByPath, APathHoldingNulIsRefusedBeforeAnyCheck) {
  // The part before the NUL names a real file, and the whole text passes the extension check.
  write_text(root / "secret", "s");
  write_text(root / "secret.inf", "s");
  const std::string nul(1, '\0');
  // Beyond the fixture's own files, one row puts a system file before the NUL and another is
  // nothing but a NUL, which would otherwise fail the extension check.
  const std::pair<const char*, std::string> rows[] = {
      {"open_project_from_path", at("secret") + nul + ".vemb"},
      {"open_font_from_path", at("secret") + nul + ".tlf"},
      {"open_embroidery_from_path", at("secret") + nul + ".dst"},
      {"open_embroidery_from_path", "/proc/self/environ" + nul + ".dst"},
      {"read_embroidery_sidecar", at("secret") + nul + "/x.dst"},
      {"open_project_from_path", nul},
  };
  for (const auto& [command, path] : rows) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_of(open(command, path)), "path holds a NUL character");
  }
}

#ifndef _WIN32  // links, named pipes and devices as POSIX makes them
TEST_F(OpenByPath, OnlyRegularFilesAreReadAndNothingWaitsForAPipe) {
  // Named pipes would hold a reader until a writer comes; a device never ends.
  constexpr int kPipes = 10;
  for (int i = 0; i < kPipes; ++i)
    ASSERT_EQ(::mkfifo((root / ("p" + std::to_string(i) + ".vemb")).c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "f.tlf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "m.dst").c_str(), 0600), 0);
  // A device reached through a link with an accepted extension must be refused before a read that
  // would never end.
  fs::create_symlink("/dev/zero", root / "x.vemb");
  fs::create_symlink("/dev/zero", root / "z.pes");
  // invoke starts each command without waiting for its answer, giving one pending answer per pipe.
  std::vector<std::shared_ptr<PendingAnswer>> pipes;
  for (int i = 0; i < kPipes; ++i)
    pipes.push_back(
        invoke(app, "open_project_from_path",
               R"({"path":)" + nlohmann::json(at("p" + std::to_string(i) + ".vemb")).dump() + "}"));
  for (auto& p : pipes) {
    auto a = p->wait(std::chrono::seconds(5));
    // No answer within five seconds means the open waited on the pipe for a writer.
    ASSERT_TRUE(a.has_value()) << "held by a pipe";
    EXPECT_EQ(error_of(*a), "open project: not a regular file");
  }
  EXPECT_EQ(error_of(open("open_project_from_path", at("x.vemb"))),
            "open project: not a regular file");
  EXPECT_EQ(error_of(open("open_font_from_path", at("f.tlf"))), "open font: not a regular file");
  EXPECT_EQ(error_of(open("open_embroidery_from_path", at("m.dst"))),
            "open embroidery: not a regular file");
  EXPECT_EQ(error_of(open("open_embroidery_from_path", at("z.pes"))),
            "open embroidery: not a regular file");
  // The refused opens left the autosave list empty.
  EXPECT_EQ(call("autosave_list").json, "[]");
  // A link to a regular file is still followed.
  write_text(root / "real.vemb", "r");
  fs::create_symlink(root / "real.vemb", root / "link.vemb");
  // The link's regular target passes, and its "r" comes back as [114].
  EXPECT_EQ(open("open_project_from_path", at("link.vemb")).json, "[114]");
}
#endif

#ifndef _WIN32  // links, named pipes and devices as POSIX makes them
TEST_F(OpenByPath, ASidecarThatIsNoRegularFileIsPassedOverOrRefused) {
  // A pipe or a device is not a file: the next candidate is tried, as for a folder.
  ASSERT_EQ(::mkfifo((root / "m.inf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root / "m.edr");
  write_text(root / "m.col", "c");
  // Only m.col is a regular file, and its "c" is byte 99.
  EXPECT_EQ(open("read_embroidery_sidecar", at("m.dst")).json, R"({"bytes":[99],"ext":"col"})");
}
#endif

TEST_F(OpenByPath, MissingOrMistypedPathIsAnArgumentError) {
  // A missing path key is reported as an argument error before any path check.
  EXPECT_EQ(error_of(call("open_project_from_path", "{}")),
            "invalid args `path` for command `open_project_from_path`: command "
            "open_project_from_path missing required key path");
  // A null path is a mistyped argument; only the message's prefix is fixed here.
  EXPECT_TRUE(error_of(call("read_embroidery_sidecar", R"({"path":null})"))
                  .starts_with("invalid args `path` for command `read_embroidery_sidecar`: "));
}

}  // namespace
}  // namespace tl::desktop::testing
