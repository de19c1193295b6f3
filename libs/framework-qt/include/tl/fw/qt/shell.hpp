#pragma once
// The Qt host of the framework: the windowing event loop, the windows with their web views, the
// application's own origin, the page bridge and the menu bar.
#include <memory>

#include "tl/fw/app.hpp"

namespace tl::fw::qt {

class QtHost;

class Shell {
 public:
  // Registers the application's scheme and creates the Qt application. Main thread, once, before
  // anything else of Qt.
  Shell(int& argc, char** argv);
  ~Shell();

  // Attaches the built application, creates its windows, runs the set-up step once the windows
  // exist, then runs the event loop until the last window closes. Answers the loop's exit code, or
  // the error that stopped the application from running.
  Result<int> run(Builder::Built built);

 private:
  std::unique_ptr<QtHost> host_;
};

// The scheme and host of the application's own origin: tlapp://localhost/.
inline constexpr const char* kAppScheme = "tlapp";
inline constexpr const char* kAppHost = "localhost";

}  // namespace tl::fw::qt
