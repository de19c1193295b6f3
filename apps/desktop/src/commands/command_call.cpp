/*
 * Turns a failure text into a failure reply and sends it through the call's responder.
 */
#include "commands/command_call.hpp"

namespace tl::desktop {

fw::Reply command_error_text(std::string_view error_text) { return fw::Reply::failure(error_text); }

void CommandCall::fail(std::string_view error_text) {
  responder.send(command_error_text(error_text));
}

}  // namespace tl::desktop
