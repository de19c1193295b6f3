#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {

fw::Reply reply_of(const fw::Result<nlohmann::json>& result) {
  if (!result) return fw::Reply::failure(result.error());
  return fw::Reply::value_json(
      result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void answer(fw::Responder& responder, const fw::Result<nlohmann::json>& result) {
  responder.send(reply_of(result));
}

void answer(fw::PluginCall& call, const fw::Result<nlohmann::json>& result) {
  answer(call.invocation.responder, result);
}

}  // namespace tl::plugins
