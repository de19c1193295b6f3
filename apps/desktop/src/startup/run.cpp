/*
 * Starts the program in a fixed order: raise the descriptor limit, build the context on a large
 * stack, claim the single instance, register plugins, state and handlers, create the Qt shell,
 * build the app and run its loop. Shared objects (resource table, picked paths, HTTP client,
 * restart request) are created here and handed to several plugins. After the loop the process
 * either relaunches itself, when a restart was requested, or exits with the loop's code; any
 * failure on the way is fatal.
 */
#include "startup/run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "config/app_config.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "menu/menu_builder.hpp"
#include "menu/menu_states.hpp"
#include "plugins/sign_in_sheet.hpp"
#include "startup/application_context.hpp"
#include "startup/command_list.hpp"
#include "startup/fatal.hpp"
#include "startup/large_stack.hpp"
#include "startup/open_file_limit.hpp"
#include "startup/setup.hpp"
#include "tl/fw/qt/shell.hpp"
#include "tl/fw/startup_trace.hpp"
#include "tl/plugins/app_plugin.hpp"
#include "tl/plugins/clipboard_plugin.hpp"
#include "tl/plugins/deep_link/deep_link_plugin.hpp"
#include "tl/plugins/deep_link/launch.hpp"
#include "tl/plugins/deep_link/start_addresses.hpp"
#include "tl/plugins/dialog_plugin.hpp"
#include "tl/plugins/fs_plugin.hpp"
#include "tl/plugins/http/http_plugin.hpp"
#include "tl/plugins/image_plugin.hpp"
#include "tl/plugins/menu_plugin.hpp"
#include "tl/plugins/path_plugin.hpp"
#include "tl/plugins/process/drain.hpp"
#include "tl/plugins/process/executable_path.hpp"
#include "tl/plugins/process/process_plugin.hpp"
#include "tl/plugins/process/relaunch.hpp"
#include "tl/plugins/resources_plugin.hpp"
#include "tl/plugins/shell_plugin.hpp"
#include "tl/plugins/tray_plugin.hpp"
#include "tl/plugins/updater/updater_plugin.hpp"
#include "tl/plugins/webview_plugin.hpp"
#include "tl/plugins/window_plugin.hpp"

namespace tl::desktop {
namespace {

// Defaults used when main never calls set_process_args: one argument, the program name, so args
// below comes out empty.
int g_argc = 1;
char* g_default_argv[] = {const_cast<char*>("tessaloume"), nullptr};
char** g_argv = g_default_argv;

}  // namespace

void set_process_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void run() {
  fw::trace_startup("run");
  // Raised first, so the resource limits below are derived from the limit actually in force (none
  // on Windows).
  const auto open_files = raise_open_file_limit();
  // Returns only with a valid context; a failure in generated_context ends the process.
  fw::Context context =
      context_on_large_stack([] { return generated_context(fw::embedded_assets()); });
  fw::trace_startup("context built");
  fw::Paths paths(context.identifier, fw::Paths::executable_dir());

  // Before any window: a later launch hands its arguments to the running instance and ends here.
  std::vector<std::string> args(g_argv + std::min(g_argc, 1), g_argv + g_argc);
  auto instance = plugins::deep_link::claim_instance_or_hand_off(paths, args);
  fw::trace_startup("instance claimed");
  // The error_code overload keeps current_path from throwing; on failure it yields an empty path.
  std::error_code cwd_error;
  auto deep_links = std::make_shared<plugins::deep_link::DeepLinkAddresses>(
      plugins::deep_link::addresses_from_args(args, std::filesystem::current_path(cwd_error),
                                              std::string(config::kDeepLinkScheme)),
      std::string(config::kMainWindow));

  fw::Builder builder;
  // The framework's core areas (events are built in); then the plugins. Dialogs hand the paths
  // they pick to the file system; files, readers and images are resources of the page's document,
  // a page's share of the descriptors bounded well below the process's own limit.
  auto resources =
      std::make_shared<plugins::ResourceTable>(plugins::ResourceLimits::within(open_files));
  auto picked = std::make_shared<acl::PickedPaths>();
  builder.plugin(plugins::make_path_plugin());
  builder.plugin(plugins::make_window_plugin());
  builder.plugin(plugins::make_webview_plugin());
  builder.plugin(plugins::make_app_plugin());
  builder.plugin(plugins::make_image_plugin(resources, picked));
  builder.plugin(plugins::make_resources_plugin(resources));
  builder.plugin(plugins::make_menu_plugin());
  builder.plugin(plugins::make_tray_plugin());
  builder.plugin(plugins::make_dialog_plugin(picked));
  builder.plugin(plugins::make_fs_plugin(picked, resources));
  builder.plugin(plugins::deep_link::make_deep_link_plugin(deep_links));
  builder.plugin(plugins::make_shell_plugin());
  builder.plugin(plugins::make_clipboard_plugin(resources));
  // One HTTP client (one worker thread) serves the page's fetches and the updater.
  auto http_client = std::make_shared<plugins::http::Client>();
  builder.plugin(plugins::http::make_http_plugin(http_client, resources));
  builder.plugin(make_sign_in_sheet_plugin());
  builder.on_menu_event(emit_menu_command);
  builder.menu(initial_menu);

  builder.manage(std::make_shared<RetainedMenus>());
  builder.manage(std::make_shared<MenuCheckState>());
  builder.manage(std::make_shared<MenuShortcutState>());
  builder.manage(std::make_shared<McpPipe>());

  builder.plugin(plugins::updater::make_updater_plugin(
      http_client, resources,
      plugins::updater::InstallTarget::of(plugins::process::executable_path())));
  auto restart = std::make_shared<plugins::process::RestartRequest>();
  builder.plugin(plugins::process::make_process_plugin(
      [](int code) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
            Qt::QueuedConnection);
      },
      restart));
  builder.setup(setup);
  builder.invoke_handler(invoke_handler);

  fw::trace_startup("plugins registered");
  fw::qt::Shell shell(g_argc, g_argv);
  fw::trace_startup("qt application created");
  // The context and paths move into the app; a failing build is fatal before any loop runs.
  auto built = builder.build(std::move(context), std::move(paths));
  if (!built) fatal("error while running tessaloume application: " + built.error());
  fw::trace_startup("application built");
  // Only the process that claimed the instance listens for arguments handed over by later
  // launches.
  if (instance) plugins::deep_link::serve_handoffs(*instance, *built->app, *deep_links);
  // Kept before built is moved into the shell, so the runtime can still be drained after the loop.
  auto app = built->app;
  auto code = shell.run(std::move(built).value());
  if (!code) fatal("error while running tessaloume application: " + code.error());
  // Restart: drain for at most 10 seconds, flush, and replace the process; relaunch returns only
  // on failure, which is then fatal.
  if (restart->requested()) {
    // What was queued before the loop ended (an autosave write) is finished first.
    plugins::process::drain(app->runtime(), std::chrono::seconds(10));
    std::fflush(stdout);
    std::fflush(stderr);
    plugins::process::relaunch(plugins::process::executable_path(), g_argv);
    fatal("error while restarting tessaloume application");
  }
  // The process ends with the event loop; nothing of the program's own is torn down one by one.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit does not flush stdio buffers, hence the explicit flushes; the process exits with the
  // event loop's code.
  std::_Exit(*code);
}

}  // namespace tl::desktop
