#pragma once
// A call's arguments, read where the call arrives.
#include "tl/fw/args.hpp"
#include "tl/fw/plugin.hpp"

namespace tl::plugins {

// The call's argument text with the bytes that came ahead of it, so a byte array sent as bytes
// reads as the array it stands for; errors name the command as the plugin names it. The Args
// points into the call, which must outlive it.
fw::Args args_of(const fw::PluginCall& call);

}  // namespace tl::plugins
