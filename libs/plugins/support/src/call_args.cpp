/*
 * Wraps a call's command, argument text and byte arguments as Args that point into the call.
 */
#include "tl/plugins/call_args.hpp"

namespace tl::plugins {

fw::Args args_of(const fw::PluginCall& call) {
  return fw::Args(call.invocation.command, call.invocation.args, call.invocation.byte_args);
}

}  // namespace tl::plugins
