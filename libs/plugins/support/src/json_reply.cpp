/*
 * Turns a result into the reply sent to the page: an error becomes a failure carrying its text,
 * and a value becomes JSON text. answer sends that reply through a responder, or through the
 * responder of a call.
 */
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {

fw::Reply reply_of(const fw::Result<nlohmann::json>& result) {
  if (!result) return fw::Reply::failure(result.error());
  // The dump is compact, and invalid UTF-8 in strings is replaced rather than thrown on.
  return fw::Reply::value_json(
      result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

fw::Reply reply_of(const fw::Result<std::uint64_t>& rid) {
  if (!rid) return fw::Reply::failure(rid.error());
  // A resource id goes back as a bare JSON number.
  return fw::Reply::value_json(std::to_string(rid.value()));
}

void answer(fw::Responder& responder, const fw::Result<nlohmann::json>& result) {
  responder.send(reply_of(result));
}

void answer(fw::PluginCall& call, const fw::Result<nlohmann::json>& result) {
  answer(call.invocation.responder, result);
}

}  // namespace tl::plugins
