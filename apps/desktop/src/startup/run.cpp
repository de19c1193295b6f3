#include "startup/run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "config/app_config.hpp"
#include "config/generated_context.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "menu/menu_builder.hpp"
#include "menu/menu_states.hpp"
#include "plugins/placeholder_plugin.hpp"
#include "plugins/sign_in_sheet.hpp"
#include "startup/fatal.hpp"
#include "startup/open_file_limit.hpp"
#include "startup/setup.hpp"
#include "tl/fw/qt/shell.hpp"
#include "tl/plugins/deep_link/deep_link_plugin.hpp"
#include "tl/plugins/deep_link/launch.hpp"
#include "tl/plugins/deep_link/start_addresses.hpp"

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
  (void)raise_open_file_limit();
  fw::Context context =
      context_on_large_stack([] { return generated_context(fw::embedded_assets()); });
  fw::Paths paths(context.identifier, fw::Paths::executable_dir());

  // Before any window: a later launch hands its arguments to the running instance and ends here.
  std::vector<std::string> args(g_argv + std::min(g_argc, 1), g_argv + g_argc);
  auto instance = plugins::deep_link::claim_instance_or_hand_off(paths, args);
  std::error_code cwd_error;
  auto deep_link =
      std::make_unique<plugins::deep_link::DeepLinkPlugin>(plugins::deep_link::addresses_from_args(
          args, std::filesystem::current_path(cwd_error), std::string(config::kDeepLinkScheme)));
  plugins::deep_link::DeepLinkPlugin* deep_link_plugin = deep_link.get();

  fw::Builder builder;
  for (const char* id : {"dialog", "fs"}) builder.plugin(std::make_unique<PlaceholderPlugin>(id));
  builder.plugin(std::move(deep_link));
  for (const char* id : {"shell", "clipboard-manager", "http"})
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

  fw::qt::Shell shell(g_argc, g_argv);
  auto built = builder.build(std::move(context), std::move(paths));
  if (!built) fatal("error while running tessaloume application: " + built.error());
  if (instance) plugins::deep_link::serve_handoffs(*instance, *built->app, *deep_link_plugin);
  auto code = shell.run(std::move(built).value());
  if (!code) fatal("error while running tessaloume application: " + code.error());
  // The process ends with the event loop; nothing of the program's own is torn down one by one.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(*code);
}

}  // namespace tl::desktop
