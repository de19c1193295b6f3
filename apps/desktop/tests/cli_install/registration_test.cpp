#include <gtest/gtest.h>

#include <thread>

#include "cli_fixture.hpp"
#include "cli_install/cli_registration.hpp"
#include "tl/fw/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {
namespace {

using RegistrationStart = testing::TempHome;

// What the registration starts carries the folder in the system's own form, whatever its name.
TEST_F(RegistrationStart, CarriesTheFolderUnconverted) {
  auto folder = make_tool();
  auto start = registration_start(folder);
  ASSERT_TRUE(start.ok()) << start.error();
  auto env_value = [&](const char* name) {
    for (const auto& [k, v] : start->env)
      if (k == fw::path_from_utf8(name).native()) return v;
    return NativeText();
  };
  EXPECT_EQ(env_value("TL_CLI_DIR"), folder.native());
#ifdef _WIN32
  // From the system folder, never through the program search.
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(start->program, (std::filesystem::path(std::wstring(system, n)) /
                             L"WindowsPowerShell\\v1.0\\powershell.exe")
                                .native());
  ASSERT_EQ(start->args.size(), 6u);
  EXPECT_EQ(std::vector<NativeText>(start->args.begin(), start->args.begin() + 5),
            (std::vector<NativeText>{L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
                                     L"Bypass", L"-Command"}));
  EXPECT_EQ(start->args[5].rfind(L"$ErrorActionPreference='Stop'; $d=$env:TL_CLI_DIR;", 0), 0u);
  EXPECT_EQ(start->env.size(), 1u);
#else
  EXPECT_EQ(start->program, "/bin/sh");
  EXPECT_EQ(env_value("TL_ENV_FILE"),
            (root / "config" / "environment.d" / "60-tessaloume-cli.conf").native());
#endif
}

#ifndef _WIN32
// The Linux registration writes an environment.d file with a shell script.
using LinuxRegistration = testing::TempHome;

TEST_F(LinuxRegistration, FreshPresentAndEmptyPieces) {
  auto r = run_registration_script("/opt/tl/cli");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "added");
  EXPECT_EQ(env_file_text(), "PATH=${PATH}:/opt/tl/cli\nTESSALOUME_CLI=/opt/tl/cli\n");

  auto again = run_registration_script("/opt/tl/cli/");  // trailing "/" on either side
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "present");
  EXPECT_EQ(env_file_text(), "PATH=${PATH}:/opt/tl/cli\nTESSALOUME_CLI=/opt/tl/cli\n");

  write_env_file("# kept\nPATH=${PATH}:/a::/b:\nLANG=C\n");
  auto pieces = run_registration_script("/opt/tl/cli");
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  EXPECT_EQ(*pieces, "added");
  EXPECT_EQ(env_file_text(),
            "# kept\nLANG=C\nPATH=${PATH}:/a:/b:/opt/tl/cli\nTESSALOUME_CLI=/opt/tl/cli\n");

  write_env_file("PATH=${PATH}:/a:/opt/tl/cli//:/b\n");
  EXPECT_EQ(run_registration_script("/opt/tl/cli").value(), "present");
  write_env_file("PATH=${PATH}:/opt/TL/cli\n");  // case-sensitive here
  EXPECT_EQ(run_registration_script("/opt/tl/cli").value(), "added");
  EXPECT_EQ(env_file_text(), "PATH=${PATH}:/opt/TL/cli:/opt/tl/cli\nTESSALOUME_CLI=/opt/tl/cli\n");
}

TEST_F(LinuxRegistration, ConfigurationFolderFallsBackToHome) {
  set("XDG_CONFIG_HOME", std::nullopt);
  ASSERT_TRUE(run_registration_script("/opt/tl/cli").ok());
  EXPECT_TRUE(std::filesystem::exists(root / "home" / ".config" / "environment.d" /
                                      "60-tessaloume-cli.conf"));
}

TEST_F(LinuxRegistration, FailuresAreReported) {
  auto odd = run_registration_script("/opt/a:b/cli");  // ":" would split the stored PATH
  ASSERT_FALSE(odd.ok());
  EXPECT_NE(odd.error().find("/opt/a:b/cli"), std::string::npos);
  ::testing::internal::CaptureStderr();
  register_cli_at_launch("/opt/a:b/cli");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cli] not installed at launch: " + odd.error() + "\n");
  // The configuration folder cannot be created: the script fails with its error text.
  std::ofstream(root / "config") << "a file in the way";
  auto blocked = run_registration_script("/opt/tl/cli");
  ASSERT_FALSE(blocked.ok());
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_FALSE(cli_installed_this_run());
}

// Runs last in this file: the flag it sets stays set for the rest of the process.
TEST_F(LinuxRegistration, OverlappingRegistrationsAddTheFolderOnce) {
  auto folder = make_tool();
  ASSERT_FALSE(cli_installed_this_run());
  std::vector<std::thread> threads;
  std::vector<fw::Result<void>> results(4);
  for (auto& r : results) threads.emplace_back([&r, folder] { r = register_cli_on_path(folder); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(cli_installed_this_run());
  EXPECT_EQ(env_file_text(),
            "PATH=${PATH}:" + folder.string() + "\nTESSALOUME_CLI=" + folder.string() + "\n");

  // From now on nothing runs a script, and the status reports installed with the PATH unchanged.
  std::filesystem::remove(root / "config" / "environment.d" / "60-tessaloume-cli.conf");
  start_app();
  auto a = testing::invoke(app, "cli_install", "{}")->wait();
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->json, R"({"available":true,"installed":true,"location":")" + folder.string() +
                         R"(","reason":null})");
  EXPECT_FALSE(env_file_exists());
}
#endif

}  // namespace
}  // namespace tl::desktop
