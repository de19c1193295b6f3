/*
 * Registers the two commands that report and install the command-line tool; each looks up the
 * tool's folder afresh and answers a CliStatus as JSON.
 */
#include "cli_install/cli_commands.hpp"

#include <exception>

#include "cli_install/cli_registration.hpp"
#include "cli_install/cli_status.hpp"

namespace tl::desktop {
namespace {

void cli_status(CommandCall& call) {
  auto folder = find_cli_folder(*call.app);
  call.ok_json((folder ? cli_status_of(*folder) : cli_no_tool_status()).to_json());
}

void cli_install(CommandCall& call) {
  auto folder = find_cli_folder(*call.app);
  // Without the tool there is nothing to register, so the answer comes at once and the blocking
  // pool is not used.
  if (!folder) return call.ok_json(cli_no_tool_status().to_json());
  // The job owns the answer; a job dropped unrun still settles the call through the responder.
  auto responder = std::make_shared<fw::Responder>(std::move(call.responder));
  call.app->runtime().spawn_blocking([responder, folder = *folder] {
    try {
      auto status = cli_install_blocking(folder);
      responder->send(status ? fw::Reply::value_json(status->to_json())
                             : command_error_text(status.error()));
    } catch (const std::exception& e) {
      responder->send(command_error_text(e.what()));
    }
  });
}

}  // namespace

void add_cli_commands(CommandTable& table) {
  table.add({"cli_status", CommandKind::Sync, cli_status});
  table.add({"cli_install", CommandKind::Async, cli_install});
}

}  // namespace tl::desktop
