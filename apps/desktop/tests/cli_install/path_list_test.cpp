/*
 * Tests path_list_contains under the Windows and POSIX rules, checking each row in both its UTF-8
 * and its UTF-16 form. It also covers how registration_outcome reads a script's output and how
 * fw::lossy_utf8 and trimmed clean text. Finally it checks that run_captured delivers arguments,
 * an environment variable, both output streams and the exit code exactly, using the
 * tl_cli_echo_args helper that sits beside the test executable.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "cli_install/captured_process.hpp"
#include "cli_install/cli_registration.hpp"
#include "cli_install/cli_status.hpp"
#include "cli_install/folder_text.hpp"
#include "tl/fw/paths.hpp"
#include "tl/fw/utf8.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::desktop {
namespace {

// One PATH value, and whether the folder must be found in it.
struct Row {
  const char* path;
  bool found;
};

// The rule on the UTF-8 form and on the UTF-16 form that Windows compares in.
void expect_rows(const Row* begin, const Row* end, const char* folder, PathListStyle style) {
  // Every folder and row string must convert to UTF-16, since value() is taken without a check.
  const auto wide_folder = fw::utf8_to_utf16(folder).value();
  for (const Row* r = begin; r != end; ++r) {
    // Each row is run through both overloads, so the narrow and wide comparisons must agree.
    EXPECT_EQ(path_list_contains(r->path, folder, style), r->found) << r->path;
    EXPECT_EQ(path_list_contains(fw::utf8_to_utf16(r->path).value(), wide_folder, style), r->found)
        << "UTF-16: " << r->path;
  }
}

TEST(PathList, WindowsComparison) {
  const char* folder = R"(C:\Program Files\Tessaloume\cli)";
  // Empty entries and trailing backslashes are ignored, while forward slashes are not treated as
  // backslashes.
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
  expect_rows(std::begin(rows), std::end(rows), folder, kWindowsPathList);
  // A folder given with trailing "\" matches the bare form; only A-Z fold.
  EXPECT_TRUE(path_list_contains(R"(C:\Tools\cli)", R"(C:\Tools\cli\\)", kWindowsPathList));
  // These two folders must not match, since their difference lies outside the letters that fold.
  EXPECT_FALSE(path_list_contains("C:\\\xC3\x89\\cli", "C:\\\xC3\xA9\\cli", kWindowsPathList));

  // Folders named in other scripts, and in characters outside every code page.
  const char* user =
      "C:\\Users\\Zo\xC3\xAB\\\xCE\x9F "
      "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xE6\xBC\xA2\xF0\x9F\x98\x80\\cli";
  // The first row differs from user only in ASCII case and a trailing "\", so it matches. Each
  // later row changes non-ASCII bytes, which must keep those rows from matching.
  const Row odd[] = {
      {"C:\\Windows;c:\\USERS\\zO\xC3\xAB\\\xCE\x9F "
       "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xE6\xBC\xA2\xF0\x9F\x98\x80\\CLI"
       "\\",
       true},
      {"C:\\Users\\ZO\xC3\x8B\\\xCE\x9F "
       "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xE6\xBC\xA2\xF0\x9F\x98\x80\\cl"
       "i",
       false},  // \xC3\x8B: capital E with diaeresis
      {"C:\\Users\\Zo\xC3\xAB\\\xCE\xBF "
       "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xE6\xBC\xA2\xF0\x9F\x98\x80\\cl"
       "i",
       false},  // small omicron
      {"C:\\Users\\Zo\xC3\xAB\\\xCE\x9F "
       "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xE6\xBC\xA2\xF0\x9F\x98\x81\\cl"
       "i",
       false},  // another emoji
  };
  expect_rows(std::begin(odd), std::end(odd), user, kWindowsPathList);
}

TEST(PathList, PosixComparison) {
  const char* folder = "/opt/tessaloume/cli";
  // Under the POSIX rule, ";" is part of an entry and not a separator, and doubled trailing "/" is
  // stripped before comparing.
  const Row rows[] = {
      {"/usr/bin:/opt/tessaloume/cli", true},
      {"/opt/tessaloume/cli/", true},
      {"/usr/bin::/opt/tessaloume/cli//:", true},
      {"/opt/Tessaloume/cli", false},  // case-sensitive here
      {"/opt/tessaloume/cli ", false},
      {"/opt/tessaloume/cli;/usr/bin", false},
      {"", false},
  };
  expect_rows(std::begin(rows), std::end(rows), folder, kPosixPathList);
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
  // The outcome is ok only when the exit code is 0 and the output contains "added" or "present"
  // anywhere. Otherwise the error is the trimmed standard error: for example "  access denied \n"
  // becomes "access denied". An exit code of 1 fails even when the output says "added".
  for (const auto& c : cases) {
    auto r = registration_outcome(c.output);
    EXPECT_EQ(r.ok(), c.ok) << c.output.out;
    // The error text is checked only for failing cases.
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Each invalid byte becomes one replacement character, so the overlong pair gives two replacements
// and the encoded surrogate gives three.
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
  // Spaces, tabs, CR and LF are removed at both ends; the inner space stays.
  EXPECT_EQ(trimmed(" \t x y \r\n"), "x y");
}

// A temporary home, so that the Linux registration has a configuration folder to name.
using CapturedProcessTest = testing::TempHome;

// Arguments and variables reach the started program exactly: quotes, backslashes, blanks, an
// empty argument, the registration script itself, and characters that no code page holds.
TEST_F(CapturedProcessTest, ArgumentsAndEnvironmentArriveExactly) {
  // The helper prints TL_CLI_DIR and each argument on its own line, writes "err" on standard error
  // and exits with 7, so the output can be compared whole.
  auto helper = fw::Paths::executable_dir().value() / "tl_cli_echo_args";
#ifdef _WIN32
  helper += ".exe";
#endif
  auto start = registration_start(fw::path_from_utf8("/opt/tl/cli"));
  ASSERT_TRUE(start.ok()) << start.error();
  std::vector<std::string> args = {
      "Zo\xC3\xAB",
      "\xCE\x9F \xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82",
      "\xE6\xBC\xA2\xF0\x9F\x98\x80",
      "",
      "a \"quoted\" word",
      "trailing\\",
      "\\\\server\\share\\",
      "\t tab"};
  // The real registration arguments are added, so the script text also has to survive quoting.
  for (const auto& a : start->args) args.push_back(fw::path_to_utf8(a).value());
  const std::string dir =
      "C:\\Users\\\xCE\x9F "
      "\xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82\\\xF0\x9F\x98\x80\\cli\\";
  std::vector<NativeText> native_args;
  for (const auto& a : args) native_args.push_back(fw::path_from_utf8(a).native());
  auto r =
      run_captured(helper.native(), native_args,
                   {{fw::path_from_utf8("TL_CLI_DIR").native(), fw::path_from_utf8(dir).native()}});
  ASSERT_TRUE(r.ok()) << r.error();
  std::string want = "TL_CLI_DIR=" + dir + "\n";
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(r->out, want);
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 7);

  // A program that cannot be started gives an error result with text, not an exit code.
  auto missing = run_captured(fw::path_from_utf8("/nonexistent/program").native(), {}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

#ifndef _WIN32
TEST(CapturedProcess, StandardInputIsEmpty) {
  // The shell exits with 3 only if read hits end of input, so the test shows the child's standard
  // input is empty.
  auto r = run_captured("/bin/sh", {"-c", "read x || exit 3"}, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
}
#endif

}  // namespace
}  // namespace tl::desktop
