/*
 * Tests the cli_status and cli_install commands through an app started in a temporary home, plus
 * the helpers they rest on. Without a tool folder, both commands answer one fixed "not available"
 * reply. With a folder made by make_tool, the reply depends on whether the process PATH lists that
 * folder. The last checks call cli_folder_on_path directly to pin down how PATH entries are
 * compared.
 */
#include <gtest/gtest.h>

#include "cli_fixture.hpp"
#include "cli_install/cli_status.hpp"

#include <nlohmann/json.hpp>

namespace tl::desktop {
namespace {

using CliStatusTest = testing::TempHome;

// The reply is compared as a whole string, so key order and the compact form both matter.
constexpr const char* kNoTool =
    R"({"available":false,"installed":false,"location":null,"reason":"this build does not carry the command line"})";

// Failures are recorded with EXPECT, so the test goes on. When no answer arrives, the empty string
// returned makes the caller's equality check fail as well.
std::string answer(const std::shared_ptr<fw::App>& app, const char* command) {
  auto a = testing::invoke(app, command, "{}")->wait();
  EXPECT_TRUE(a.has_value());
  EXPECT_TRUE(a && a->ok) << (a ? a->json : "");
  return a ? a->json : "";
}

TEST_F(CliStatusTest, WithoutTheToolBothCommandsAnswerTheNoToolForm) {
  start_app();
  EXPECT_EQ(answer(app, "cli_status"), kNoTool);
  EXPECT_EQ(answer(app, "cli_install"), kNoTool);
  // A cli folder that lacks the script still counts as no tool.
  std::filesystem::create_directories(resources / "cli");  // a folder without the script
  EXPECT_EQ(answer(app, "cli_status"), kNoTool);
  EXPECT_EQ(answer(app, "cli_install"), kNoTool);
  EXPECT_FALSE(env_file_exists());  // no script ran
}

TEST_F(CliStatusTest, AnyEntryNamedLikeTheScriptCountsAsTheTool) {
  // The entry made here is a directory, so only its name is checked, not whether it is a file.
  std::filesystem::create_directories(resources / "cli" / "tessaloume.mjs");
  EXPECT_EQ(find_cli_folder_in(resources), resources / "cli");
  EXPECT_FALSE(find_cli_folder_in(std::nullopt).has_value());
}

// The folder's name is in several scripts and partly in no code page (see the fixture).
TEST_F(CliStatusTest, StatusFollowsTheProcessPath) {
  auto folder = make_tool();
  const std::string dir = text(folder);
  start_app();
  const std::string not_yet =
      R"({"available":true,"installed":false,"location":null,"reason":"not on the PATH yet: Help > Install command line tool"})";
  EXPECT_EQ(answer(app, "cli_status"), not_yet);
#ifdef _WIN32
  // Another case of the ASCII letters and trailing separators: still the same folder.
  std::string listed = dir;
  // Only ASCII letters are raised to upper case, so non-ASCII characters in the temporary path
  // keep their form.
  for (auto& c : listed)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  set("PATH", std::string(kSystemPath) + ";" + listed + "\\\\;");
#else
  set("PATH", std::string(kSystemPath) + ":" + dir + "//");
#endif
  // The folder is written through the JSON library, so Windows backslashes appear escaped in the
  // expected reply.
  const std::string installed = R"({"available":true,"installed":true,"location":)" +
                                nlohmann::json(dir).dump() + R"(,"reason":null})";
  EXPECT_EQ(answer(app, "cli_status"), installed);
  // Already reachable: cli_install answers installed without running the script.
  EXPECT_EQ(answer(app, "cli_install"), installed);
  EXPECT_FALSE(env_file_exists());
  // Install found the folder already listed, so this run is not recorded as having installed it.
  EXPECT_FALSE(cli_installed_this_run());
  set("PATH", std::nullopt);
  EXPECT_FALSE(cli_folder_on_path(folder));
  const char sep = kNativePathList.list_separator;
  set("PATH", std::string(kSystemPath) + sep + dir + " ");
  EXPECT_FALSE(cli_folder_on_path(folder));
  set("PATH", std::string(kSystemPath) + sep + " " + dir);
  EXPECT_FALSE(cli_folder_on_path(folder));
  set("PATH", dir);
  // A PATH made of a single entry with no separator still matches.
  EXPECT_TRUE(cli_folder_on_path(folder));
}

}  // namespace
}  // namespace tl::desktop
