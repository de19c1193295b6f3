#include <gtest/gtest.h>

#include "cli_install/captured_process.hpp"
#include "cli_install/cli_registration.hpp"
#include "cli_install/cli_status.hpp"
#include "cli_install/folder_text.hpp"
#include "tl/fw/utf8.hpp"

namespace tl::desktop {
namespace {

struct Row {
  const char* path;
  bool found;
};

TEST(PathList, WindowsComparison) {
  const char* folder = R"(C:\Program Files\Tessaloume\cli)";
  const Row rows[] = {
      {R"(C:\Program Files\Tessaloume\cli)", true},
      {R"(C:\Windows;C:\Program Files\Tessaloume\cli;D:\x)", true},
      {R"(c:\program files\TESSALOUME\CLI\)", true},  // ASCII case and trailing "\"
      {R"(C:\Program Files\Tessaloume\cli\\\)", true},
      {R"(C:\Windows;;C:\Program Files\Tessaloume\cli;)", true},
      {R"( C:\Program Files\Tessaloume\cli)", false},  // spaces are not trimmed
      {R"(C:\Program Files\Tessaloume\cli )", false},
      {R"("C:\Program Files\Tessaloume\cli")", false},
      {R"(%ProgramFiles%\Tessaloume\cli)", false},  // nothing is expanded
      {R"(C:\Program Files\Tessaloume\cli2)", false},
      {R"(C:\Program Files\Tessaloume)", false},
      {R"(C:/Program Files/Tessaloume/cli)", false},
      {"", false},
      {";;;", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(path_list_contains(r.path, folder, kWindowsPathList), r.found) << r.path;
  // A folder given with trailing "\" matches the bare form; only A-Z fold.
  EXPECT_TRUE(path_list_contains(R"(C:\Tools\cli)", R"(C:\Tools\cli\\)", kWindowsPathList));
  EXPECT_FALSE(path_list_contains("C:\\\xC3\x89\\cli", "C:\\\xC3\xA9\\cli", kWindowsPathList));
}

TEST(PathList, PosixComparison) {
  const char* folder = "/opt/tessaloume/cli";
  const Row rows[] = {
      {"/usr/bin:/opt/tessaloume/cli", true},
      {"/opt/tessaloume/cli/", true},
      {"/usr/bin::/opt/tessaloume/cli//:", true},
      {"/opt/Tessaloume/cli", false},  // case-sensitive here
      {"/opt/tessaloume/cli ", false},
      {"/opt/tessaloume/cli;/usr/bin", false},
      {"", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(path_list_contains(r.path, folder, kPosixPathList), r.found) << r.path;
}

TEST(Registration, OutcomeOfTheScript) {
  struct Case {
    ProcessOutput output;
    bool ok;
    const char* error;
  } cases[] = {
      {{0, "added\r\n", ""}, true, ""},
      {{0, "present\n", ""}, true, ""},
      {{0, "warning\nalready present here", ""}, true, ""},  // anywhere in the output
      {{1, "added\n", "  access denied \n"}, false, "access denied"},
      {{0, "", "\n"}, false, ""},
      {{0, "nothing", "odd"}, false, "odd"},
      {{-1, "", "killed"}, false, "killed"},
  };
  for (const auto& c : cases) {
    auto r = registration_outcome(c.output);
    EXPECT_EQ(r.ok(), c.ok) << c.output.out;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(LossyText, ReplacesInvalidSequences) {
  EXPECT_EQ(fw::lossy_utf8("plain"), "plain");
  EXPECT_EQ(fw::lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(fw::lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(fw::lossy_utf8("\xC3"), "\xEF\xBF\xBD");                                  // cut short
  EXPECT_EQ(fw::lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
  EXPECT_EQ(fw::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(trimmed(" \t x y \r\n"), "x y");
}

#ifndef _WIN32
TEST(CapturedProcess, OutputExitCodeAndStartFailure) {
  auto r = run_captured("/bin/sh", {"-c", "printf out; printf err >&2; read x || exit 3"},
                        {{"TL_PROBE", "v"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);  // standard input is empty
  auto env = run_captured("/bin/sh", {"-c", "printf %s \"$TL_PROBE\""}, {{"TL_PROBE", "v w"}});
  EXPECT_EQ(env->out, "v w");
  auto missing = run_captured("/nonexistent/program", {}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}
#endif

}  // namespace
}  // namespace tl::desktop
