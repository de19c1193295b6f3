#pragma once
// An application whose data folder is a fresh temporary folder, and helpers to call its commands
// and to look at and prepare the files behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"
#include "tl/fw/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_folder() {
  std::random_device rd;
  auto dir =
      fs::temp_directory_path() / ("tl-store-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// File names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder();
    app = make_app(data_home());
  }
  void TearDown() override {
    for (auto& a : apps_) a->runtime().shutdown();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // An application whose per-user data folder ($XDG_DATA_HOME, roaming AppData on Windows) is
  // `data_home` (none: no data folder at all).
  std::shared_ptr<fw::App> make_app(std::optional<fs::path> data_home) {
    fw::Paths::Environment env;
#ifdef _WIN32
    if (data_home) env.appdata = fw::path_to_utf8(*data_home);
#else
    if (data_home) env.xdg_data_home = data_home->native();
#endif
    fw::Builder b;
    auto built = b.build(fw::Context{}, fw::Paths("com.tessaloume.app", std::nullopt, env));
    EXPECT_TRUE(built.ok());
    built->app->attach_host(&host);
    apps_.push_back(built->app);
    return built->app;
  }

  Answer call(const std::string& command, const std::string& args = "{}") {
    return call_on(app, command, args);
  }
  Answer call_on(const std::shared_ptr<fw::App>& a, const std::string& command,
                 const std::string& args) {
    bool handled = false;
    auto pending = invoke(a, command, args, &handled);
    EXPECT_TRUE(handled) << command;
    auto answer = pending->wait();
    EXPECT_TRUE(answer.has_value()) << command << " gave no answer";
    return answer.value_or(Answer{false, "\"no answer\"", nullptr});
  }
  // The error text of a failed call ("" when it succeeded).
  std::string error_of(const Answer& a) {
    if (a.ok) return "";
    return nlohmann::json::parse(a.json).get<std::string>();
  }

  // A user's folder named in characters of several scripts, one of them (the emoji) in no code
  // page, so every store test also shows that such names are reached and reported exactly.
  static constexpr const char* kDataHomeName =
      "Zo\xC3\xAB \xCE\x9F \xCF\x87\xCF\x81\xCE\xAE\xCF\x83\xCF\x84\xCE\xB7\xCF\x82 "
      "\xE6\xBC\xA2\xF0\x9F\x98\x80";
  fs::path data_home() const { return root / fw::path_from_utf8(kDataHomeName); }
  fs::path app_data() const { return data_home() / "com.tessaloume.app"; }
  fs::path autosave_dir() const { return app_data() / "autosave"; }
  fs::path fonts_dir() const { return app_data() / "fonts"; }

  fw::testing::FakeHost host;
  fs::path root;
  std::shared_ptr<fw::App> app;

 private:
  std::vector<std::shared_ptr<fw::App>> apps_;
};

// A JSON array of numbers for `bytes`, as the page sends it.
inline std::string json_bytes(std::string_view bytes) {
  return fw::encode_byte_array(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The two stores share their mechanics; tests of the mechanics run against both.
struct StoreUnderTest {
  const char* folder;
  const char* ext;
  const char* key_arg;
  const char* put;
  const char* get;
  const char* del;
  const char* list;
  // The put's argument text for a key and its bytes; `label` names the write.
  std::string (*put_args)(const std::string& key_json, const std::string& bytes_json,
                          const std::string& label);
  const char* write_tmp_failed;
  const char* rename_failed;
  const char* read_failed;
  const char* remove_failed;
  const char* mkdir_failed;

  std::string key_args(const std::string& key) const {
    return std::string("{\"") + key_arg + "\":" + nlohmann::json(key).dump() + "}";
  }
};

inline const StoreUnderTest kStores[] = {
    {"autosave", "vemb", "key", "autosave_put", "autosave_get_bytes", "autosave_delete",
     "autosave_list",
     [](const std::string& key, const std::string& bytes, const std::string& label) {
       return R"({"key":)" + key + R"(,"label":)" + nlohmann::json(label).dump() +
              R"(,"savedAt":5,"sourceMode":"sketch","vembBytes":)" + bytes + "}";
     },
     "write vemb tmp: ", "rename vemb: ", "read autosave: ", "remove vemb: ", "mkdir autosave: "},
    {"fonts", "font", "id", "fonts_put", "fonts_get_bytes", "fonts_delete", "fonts_list",
     [](const std::string& key, const std::string& bytes, const std::string& label) {
       return R"({"id":)" + key + R"(,"family":)" + nlohmann::json(label).dump() + R"(,"bytes":)" +
              bytes + "}";
     },
     "write font tmp: ", "rename font: ", "read font: ", "remove font: ", "mkdir fonts: "},
};

// The system's text for an errno value, as the commands report it. Windows reports the same
// failures of its file calls with its own codes and texts.
inline std::string sys_text(int err) {
#ifdef _WIN32
  if (err == EISDIR) return std::system_category().message(ERROR_ACCESS_DENIED);
  if (err == ENOENT) return std::system_category().message(ERROR_FILE_NOT_FOUND);
#endif
  return std::generic_category().message(err);
}

}  // namespace tl::desktop::testing
