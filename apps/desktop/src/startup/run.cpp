#include "startup/run.hpp"

#include <cstdio>
#include <cstdlib>

#include "mcp_pipe/mcp_pipe_state.hpp"
#include "menu/menu_builder.hpp"
#include "menu/menu_states.hpp"
#include "plugins/placeholder_plugin.hpp"
#include "plugins/sign_in_sheet.hpp"
#include "startup/command_list.hpp"
#include "startup/fatal.hpp"
#include "startup/generated_context.hpp"
#include "startup/large_stack.hpp"
#include "startup/setup.hpp"
#include "tl/fw/qt/shell.hpp"

namespace tl::desktop {
namespace {

int g_argc = 1;
char* g_default_argv[] = {const_cast<char*>("tessaloume"), nullptr};
char** g_argv = g_default_argv;

}  // namespace

void set_process_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void run() {
  fw::Builder builder;
  for (const char* id : {"dialog", "fs", "deep-link", "shell", "clipboard-manager", "http"})
    builder.plugin(std::make_unique<PlaceholderPlugin>(id));
  builder.plugin(std::make_unique<SignInSheetPlugin>());
  builder.on_menu_event(emit_menu_command);
  builder.menu(initial_menu);

  builder.manage(std::make_shared<RetainedMenus>());
  builder.manage(std::make_shared<MenuCheckState>());
  builder.manage(std::make_shared<MenuShortcutState>());
  builder.manage(std::make_shared<McpPipe>());

  builder.plugin(std::make_unique<PlaceholderPlugin>("updater"));
  builder.plugin(std::make_unique<PlaceholderPlugin>("process"));
  builder.setup(setup);
  builder.invoke_handler(invoke_handler);

  fw::Context context =
      context_on_large_stack([] { return generated_context(fw::embedded_assets()); });

  fw::qt::Shell shell(g_argc, g_argv);
  fw::Paths paths(context.identifier, fw::Paths::executable_dir());
  auto built = builder.build(std::move(context), std::move(paths));
  if (!built) fatal("error while running tessaloume application: " + built.error());
  auto code = shell.run(std::move(built).value());
  if (!code) fatal("error while running tessaloume application: " + code.error());
  // The process ends with the event loop; nothing of the program's own is torn down one by one.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(*code);
}

}  // namespace tl::desktop
