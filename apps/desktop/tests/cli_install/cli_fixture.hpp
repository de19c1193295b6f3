#pragma once
// A temporary home with a resource folder, and the process environment pointed at it.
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

namespace tl::desktop::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("tl-cli-" + std::to_string(std::random_device{}()));
    resources = root / "app";
    std::filesystem::create_directories(resources);
    std::filesystem::create_directories(root / "home");
    set("HOME", (root / "home").string());
    set("XDG_CONFIG_HOME", (root / "config").string());
    set("PATH", "/usr/bin:/bin");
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

  static void put_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  static void drop_env(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");  // an empty value removes the variable there
#else
    unsetenv(name.c_str());
#endif
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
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
