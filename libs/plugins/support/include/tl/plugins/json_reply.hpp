#pragma once
// A JSON value, or an error text, as a call's answer.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "tl/fw/plugin.hpp"
#include "tl/fw/reply.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins {

// The answer for `result`. Text that is no valid UTF-8 is replaced, so the answer stays JSON.
fw::Reply reply_of(const fw::Result<nlohmann::json>& result);
// The answer for a new resource's id, or the reason there is none.
fw::Reply reply_of(const fw::Result<std::uint64_t>& rid);

// Sends `reply_of(result)`. Any thread.
void answer(fw::PluginCall& call, const fw::Result<nlohmann::json>& result);
void answer(fw::Responder& responder, const fw::Result<nlohmann::json>& result);

}  // namespace tl::plugins
