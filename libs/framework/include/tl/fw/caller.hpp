#pragma once
// Who made a call from a web view: known natively, never taken from the call's arguments.
#include <cstdint>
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
  // The document that made the call: assigned by the host per page load, never reused in a run.
  // 0 when no document is known (calls made natively, tests).
  std::uint64_t document_id = 0;
};

}  // namespace tl::fw
