#pragma once
// An application assembled as start-up does it (the three menu states, the home menu, clicks routed
// to the page), shown in a fake toolkit that records what the window would show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "menu/menu_builder.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

// Every item and check item of a menu, depth first in menu order.
std::vector<const fw::MenuItem*> items_of(const fw::Menu& menu);
// The item with `id`, or null.
const fw::MenuItem* find_item(const fw::Menu& menu, std::string_view id);
// The labels of a submenu's entries, "-" for a separator.
std::vector<std::string> labels_of(const fw::MenuItem& submenu);
std::vector<std::string> top_labels(const fw::Menu& menu);

struct AppOptions {
  bool manage_states = true;
  bool attach_host = true;
  fw::testing::FakeHost* host = nullptr;  // a toolkit of the test's own in place of the fake
};

class MenuApp {
 public:
  explicit MenuApp(AppOptions options = {});
  ~MenuApp();

  // Runs a command and answers its reply, which sync commands give at once.
  Answer run(const std::string& command, const std::string& args);
  // A command that must succeed with null.
  void ok(const std::string& command, const std::string& args);

  const fw::Menu& shown() const { return host.shown; }
  RetainedMenus& retained() { return app->state().get<RetainedMenus>(); }

 private:
  fw::testing::FakeHost own_host_;

 public:
  fw::testing::FakeHost& host;
  std::shared_ptr<fw::App> app;
};

}  // namespace tl::desktop::testing
