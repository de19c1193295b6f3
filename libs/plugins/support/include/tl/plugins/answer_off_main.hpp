#pragma once
// Commands whose work runs on the runtime's pool for blocking work, so a slow disk, pipe, network
// or large buffer never holds up the main thread. Any thread.
#include <cstdint>
#include <functional>

#include "tl/fw/args.hpp"
#include "tl/fw/plugin.hpp"

namespace tl::plugins {

// Runs `job` on the pool and sends what it answers.
void answer_off_main(fw::PluginCall& call, std::function<fw::Reply()> job);

// The same, with the call's arguments (text and bytes) moved into the job and read there;
// `document` is the calling document's id.
void answer_off_main_with_args(
    fw::PluginCall& call,
    std::function<fw::Reply(const fw::Args& args, std::uint64_t document)> job);

// Runs `job` on the pool with the call's arguments and its responder, for work that answers later
// (a request the job starts); `job` must see that the responder is answered once.
void start_off_main_with_args(
    fw::PluginCall& call,
    std::function<void(const fw::Args& args, std::uint64_t document, fw::Responder responder)> job);

}  // namespace tl::plugins
