#pragma once
// The application context: everything fixed at build time that the framework needs to run.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tl/fw/access.hpp"
#include "tl/fw/assets.hpp"

namespace tl::fw {

struct WindowConfig {
  std::string label;               // the configuration names every window
  std::string url = "index.html";  // a page of the asset table, or an absolute address
  std::string title;
  int width = 800;
  int height = 600;
  bool maximized = false;
  bool resizable = true;
  bool visible = true;
  bool drag_drop_enabled = true;  // the framework's own handling of dropped files
};

struct PackageInfo {
  std::string name;
  std::string version;  // semantic version text
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  std::string identifier;
  std::string product_name;
  std::vector<WindowConfig> windows;
  std::optional<std::string> dev_url;  // load the UI from here instead of the asset table
  std::map<std::string, nlohmann::json> plugin_settings;
  PackageInfo package;
  AssetTable assets;
  std::shared_ptr<AccessGate> access;
};

}  // namespace tl::fw
