/*
 * Checks how an App's menu is chosen. The menu built by the Builder's callback is what menu()
 * returns until set_menu replaces it. set_menu returns the menu it replaced and passes the new one
 * to the attached host. When there is no host, or the host refuses, the earlier menu stays in
 * place.
 */
#include <gtest/gtest.h>

#include "tl/fw/app.hpp"
#include "tl/fw/testing/fake_host.hpp"

namespace tl::fw {
namespace {

Menu one_menu(std::string label) {
  MenuItem sub;
  sub.kind = MenuItem::Kind::Submenu;
  sub.label = std::move(label);
  return Menu{{sub}};
}

// Builds the app with a default Context and Paths, records a failed build as a test failure, and
// returns the app so the test can attach a host.
std::shared_ptr<App> build(Builder& b) {
  auto built = b.build(Context{}, Paths("com.example", std::nullopt));
  EXPECT_TRUE(built.ok());
  return built->app;
}

TEST(AppMenu, BuiltMenuIsTheApplicationMenuUntilReplaced) {
  Builder b;
  b.menu([](App&) -> Result<Menu> { return one_menu("First"); });
  auto app = build(b);
  testing::FakeHost host;
  app->attach_host(&host);
  ASSERT_TRUE(app->menu());
  EXPECT_EQ(app->menu()->submenus[0].label, "First");

  auto second = std::make_shared<const Menu>(one_menu("Second"));
  auto replaced = app->set_menu(second);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  ASSERT_TRUE(*replaced);
  EXPECT_EQ((*replaced)->submenus[0].label, "First");
  EXPECT_EQ(app->menu(), second);
  // The host has one recorded menu, "Second", so only set_menu reached it; attaching the host did
  // not record the built "First".
  ASSERT_EQ(host.menus.size(), 1u);
  EXPECT_EQ(host.menus[0].submenus[0].label, "Second");
  app->runtime().shutdown();
}

TEST(AppMenu, FailedInstallKeepsTheEarlierMenu) {
  Builder b;
  auto app = build(b);
  auto menu = std::make_shared<const Menu>(one_menu("Only"));
  EXPECT_FALSE(app->set_menu(menu).ok()) << "no host attached";

  testing::FakeHost host;
  app->attach_host(&host);
  auto first = app->set_menu(menu);
  ASSERT_TRUE(first.ok());
  // On the first successful install nothing came before, so the ok result holds a null pointer
  // rather than a menu.
  EXPECT_EQ(*first, nullptr) << "nothing was replaced";

  // Setting fail_set_menu makes the fake host refuse, and that text comes back as set_menu's
  // error.
  host.fail_set_menu = "toolkit refused";
  auto r = app->set_menu(std::make_shared<const Menu>(one_menu("Other")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "toolkit refused");
  EXPECT_EQ(app->menu(), menu);
  app->runtime().shutdown();
}

}  // namespace
}  // namespace tl::fw
