// Clicks on menu items reach the page as "menu://command".
#include "menu_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::MenuApp;

TEST(MenuClick, ForwardsTheItemIdAsAJsonString) {
  MenuApp m;
  const auto listener = m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  m.app->listeners().add("main", "other://event", fw::EventTarget{});
  for (const char* id : {"block.reverse_embroidery", "unknown.to.the.page", "quote\"d"}) {
    m.host.delivered.clear();
    m.app->menu_clicked(id);
    m.host.drain();
    ASSERT_EQ(m.host.delivered.size(), 1u) << id;
    EXPECT_EQ(m.host.delivered[0].event, "menu://command");
    EXPECT_EQ(m.host.delivered[0].listener, listener);
    EXPECT_EQ(nlohmann::json::parse(m.host.delivered[0].payload), id);
  }
  m.host.delivered.clear();
  m.app->menu_clicked("block.reverse_embroidery");
  m.host.drain();
  EXPECT_EQ(m.host.delivered[0].payload, "\"block.reverse_embroidery\"");
}

TEST(MenuClick, AFailedEmitIsWrittenToStandardError) {
  MenuApp m;
  m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  m.host.close();
  ::testing::internal::CaptureStderr();
  emit_menu_command(*m.app, "edit.undo");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "menu emit failed (id=edit.undo): event loop closed\n");
}

TEST(MenuClick, NoListenerIsNoFailure) {
  MenuApp m;
  ::testing::internal::CaptureStderr();
  emit_menu_command(*m.app, "edit.undo");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.host.drain(), 0u);
}

}  // namespace
}  // namespace tl::desktop
