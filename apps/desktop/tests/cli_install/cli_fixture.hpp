#pragma once
// A temporary home with a resource folder, and the process environment pointed at it. The home's
// name holds characters of several scripts, one of them (the emoji) in no code page, so every test
// here also shows that such folders are registered and reported exactly.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::desktop::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           fw::path_from_utf8("tl-cli-" + std::to_string(std::random_device{}()) + " " + kOddName);
    resources = root / "app";
    std::filesystem::create_directories(resources);
    std::filesystem::create_directories(root / "home");
    set("HOME", text(root / "home"));
    set("XDG_CONFIG_HOME", text(root / "config"));
    set("PATH", kSystemPath);
  }
  void TearDown() override {
    if (app) app->runtime().shutdown();
    for (const auto& [name, value] : saved_) {
      if (value) {
        put_env(name, *value);
      } else {
        drop_env(name);
      }
    }
    std::filesystem::remove_all(root);
  }

  static constexpr const char* kOddName =
      "Zo\xC3\xAB \xCE\x9F \xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82 "
      "\xE6\xBC\xA2\xF0\x9F\x98\x80";
#ifdef _WIN32
  static constexpr const char* kSystemPath = "C:\\Windows\\system32;C:\\Windows";
#else
  static constexpr const char* kSystemPath = "/usr/bin:/bin";
#endif

  static std::string text(const std::filesystem::path& p) { return fw::path_to_utf8(p).value(); }

  // The variables in UTF-8, set and read through the wide calls on Windows (the narrow ones go
  // through the code page).
  static void put_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _wputenv_s(fw::widen(name).value().c_str(), fw::widen(value).value().c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  static void drop_env(const std::string& name) {
#ifdef _WIN32
    _wputenv_s(fw::widen(name).value().c_str(), L"");  // an empty value removes the variable there
#else
    unsetenv(name.c_str());
#endif
  }
  static std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
    const wchar_t* v = _wgetenv(fw::widen(name).value().c_str());
    if (!v) return std::nullopt;
    return fw::narrow_lossy(v);
#else
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
#endif
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) saved_[name] = get_env(name);
    if (value) {
      put_env(name, *value);
    } else {
      drop_env(name);
    }
  }

  std::filesystem::path make_tool() {
    std::filesystem::create_directories(resources / "cli");
    std::ofstream(resources / "cli" / "tessaloume.mjs") << "";
    return resources / "cli";
  }

  void start_app(std::shared_ptr<fw::AccessGate> gate = nullptr) {
    fw::Builder b;
    fw::Context ctx;
    ctx.access = std::move(gate);
    auto built = b.build(std::move(ctx), fw::Paths("com.tessaloume.app", resources));
    ASSERT_TRUE(built.ok()) << built.error();
    app = built->app;
    app->attach_host(&host);
  }

  std::string env_file_text() const {
    std::ifstream in(root / "config" / "environment.d" / "60-tessaloume-cli.conf");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool env_file_exists() const {
    return std::filesystem::exists(root / "config" / "environment.d" / "60-tessaloume-cli.conf");
  }
  void write_env_file(const std::string& text) {
    std::filesystem::create_directories(root / "config" / "environment.d");
    std::ofstream(root / "config" / "environment.d" / "60-tessaloume-cli.conf") << text;
  }

  std::filesystem::path root, resources;
  fw::testing::FakeHost host;
  std::shared_ptr<fw::App> app;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tl::desktop::testing
