#pragma once
// Who made a call from a web view: known natively, never taken from the call's arguments.
#include <string>

namespace tl::fw {

enum class Origin {
  Local,   // the application's own embedded content
  Remote,  // any other page shown in a web view
};

struct Caller {
  std::string window_label;
  std::string webview_label;
  Origin origin = Origin::Local;
  std::string url;  // the page's address at call time
};

}  // namespace tl::fw
