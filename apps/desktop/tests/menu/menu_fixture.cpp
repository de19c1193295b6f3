/*
 * Builds the test application the way start-up does and offers helpers that flatten a menu tree
 * for assertions. MenuApp registers emit_menu_command as the menu handler and initial_menu as the
 * menu, manages the three menu states unless told not to, builds, then attaches the host and
 * installs the built menu on it, so the host's record starts with one menu. run invokes a command
 * and requires its reply to be ready at once; ok further requires a successful null reply.
 */
#include "menu_fixture.hpp"

namespace tl::desktop::testing {
namespace {

// Submenus are descended into but not collected and separators are skipped, so only leaf items
// remain, depth first.
void collect(const std::vector<fw::MenuItem>& entries, std::vector<const fw::MenuItem*>& out) {
  for (const auto& e : entries) {
    if (e.kind == fw::MenuItem::Kind::Submenu) {
      collect(e.children, out);
    } else if (e.kind != fw::MenuItem::Kind::Separator) {
      out.push_back(&e);
    }
  }
}

}  // namespace

std::vector<const fw::MenuItem*> items_of(const fw::Menu& menu) {
  std::vector<const fw::MenuItem*> out;
  collect(menu.submenus, out);
  return out;
}

const fw::MenuItem* find_item(const fw::Menu& menu, std::string_view id) {
  for (const auto* item : items_of(menu))
    if (item->id == id) return item;
  return nullptr;
}

std::vector<std::string> labels_of(const fw::MenuItem& submenu) {
  std::vector<std::string> out;
  for (const auto& e : submenu.children)
    out.push_back(e.kind == fw::MenuItem::Kind::Separator ? "-" : e.label);
  return out;
}

std::vector<std::string> top_labels(const fw::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& s : menu.submenus) out.push_back(s.label);
  return out;
}

// host binds to the test's own toolkit when one is given, else to own_host_, which is declared
// first and so already constructed.
MenuApp::MenuApp(AppOptions options) : host(options.host ? *options.host : own_host_) {
  fw::Builder b;
  b.on_menu_event(emit_menu_command).menu(initial_menu);
  if (options.manage_states) {
    b.manage(std::make_shared<RetainedMenus>())
        .manage(std::make_shared<MenuCheckState>())
        .manage(std::make_shared<MenuShortcutState>());
  }
  auto built = b.build(fw::Context{}, fw::Paths("com.tessaloume.app", std::nullopt));
  EXPECT_TRUE(built.ok()) << built.error();
  app = built->app;
  if (options.attach_host) {
    app->attach_host(&host);
    // The window shows the built menu as it opens.
    EXPECT_TRUE(host.set_menu(*built->menu).ok());
  }
}

// Runs before the members are destroyed, so the host the app was attached to still exists during
// shutdown.
MenuApp::~MenuApp() { app->runtime().shutdown(); }

Answer MenuApp::run(const std::string& command, const std::string& args) {
  auto pending = invoke(app, command, args);
  // A reply not ready here is recorded as a failure; a wait that yields nothing answers a default
  // Answer.
  EXPECT_TRUE(pending->ready()) << command << " answered later than at once";
  return pending->wait().value_or(Answer{});
}

void MenuApp::ok(const std::string& command, const std::string& args) {
  auto a = run(command, args);
  EXPECT_TRUE(a.ok) << command << " " << args << ": " << a.json;
  EXPECT_EQ(a.json, "null");
}

}  // namespace tl::desktop::testing
