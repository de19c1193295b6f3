#include <gtest/gtest.h>

#include "command_table/command_table.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop {
namespace {

TEST(CommandTable, StoreAndFileCommandsRunOnTheBlockingPool) {
  // File work never runs on the main thread, where it would freeze the window, nor among the
  // runtime's tasks, which a file that never answers would hold up.
  for (const char* name :
       {"autosave_put", "autosave_list", "autosave_get_bytes", "autosave_delete", "autosave_dir",
        "fonts_put", "fonts_list", "fonts_get_bytes", "fonts_delete", "fonts_dir",
        "open_project_from_path", "open_font_from_path", "open_embroidery_from_path",
        "read_embroidery_sidecar"}) {
    SCOPED_TRACE(name);
    const CommandSpec* spec = testing::commands_under_test().find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, CommandKind::Blocking);
  }
}

}  // namespace
}  // namespace tl::desktop
