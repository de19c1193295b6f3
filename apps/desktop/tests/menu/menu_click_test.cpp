// Clicks on menu items reach the page as "menu://command".
#include <map>

#include "menu_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::MenuApp;

TEST(MenuClick, ForwardsTheItemIdAsAJsonString) {
  MenuApp m;
  const auto listener = m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  m.app->listeners().add("main", "other://event", fw::EventTarget{});
  for (const char* id : {"block.reverse_embroidery", "unknown.to.the.page", "quote\"d"}) {
    // Cleared per id so the size check counts only this click's deliveries.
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
  // The payload text itself is the JSON-quoted id, not merely something that parses to it.
  EXPECT_EQ(m.host.delivered[0].payload, "\"block.reverse_embroidery\"");
}

TEST(MenuClick, ReachesEveryListeningPageWhateverItsWindow) {
  // The click goes to the whole application, not only to the window "main": a page in another
  // window, and a listener that names that window as its target, hear it too.
  MenuApp m;
  using Kind = fw::EventTarget::Kind;
  const auto in_main = m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  const auto in_other = m.app->listeners().add("second", "menu://command", fw::EventTarget{});
  const auto aimed =
      m.app->listeners().add("second", "menu://command", fw::EventTarget{Kind::Window, "second"});
  m.app->menu_clicked("edit.undo");
  m.host.drain();
  // Keyed by listener, so a listener heard twice collapses into one entry; the size check below
  // catches that case.
  std::map<std::uint64_t, std::string> heard;
  for (const auto& d : m.host.delivered) {
    EXPECT_EQ(d.event, "menu://command");
    EXPECT_EQ(d.payload, "\"edit.undo\"");
    heard[d.listener] = d.webview;
  }
  EXPECT_EQ(heard, (std::map<std::uint64_t, std::string>{
                       {in_main, "main"}, {in_other, "second"}, {aimed, "second"}}));
  EXPECT_EQ(m.host.delivered.size(), 3u);  // once each
}

TEST(MenuClick, AFailedEmitIsWrittenToStandardError) {
  MenuApp m;
  m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  // Closing the fake host makes the emit fail; emit_menu_command is called directly and must write
  // one stderr line with the id and the host's reason.
  m.host.close();
  ::testing::internal::CaptureStderr();
  emit_menu_command(*m.app, "edit.undo");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "menu emit failed (id=edit.undo): event loop closed\n");
}

// With no listener the emit writes nothing to stderr and leaves nothing to deliver.
TEST(MenuClick, NoListenerIsNoFailure) {
  MenuApp m;
  ::testing::internal::CaptureStderr();
  emit_menu_command(*m.app, "edit.undo");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.host.drain(), 0u);
}

}  // namespace
}  // namespace tl::desktop
