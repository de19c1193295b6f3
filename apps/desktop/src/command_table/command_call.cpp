/*
 * Sends a command's answers through its responder: failures as error replies built by
 * command_error_text, byte arrays as raw bytes or plain arrays as the caller asked.
 */
#include "command_table/command_call.hpp"

namespace tl::desktop {

fw::Reply command_error_text(std::string_view error_text) { return fw::Reply::failure(error_text); }

void CommandCall::ok_bytes(std::vector<std::uint8_t> bytes) {
  responder.send(raw_bytes_ ? fw::Reply::byte_array(std::move(bytes))
                            : fw::Reply::plain_bytes(std::move(bytes)));
}

void CommandCall::fail(std::string_view error_text) {
  responder.send(command_error_text(error_text));
}

}  // namespace tl::desktop
