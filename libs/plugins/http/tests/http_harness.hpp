#pragma once
// The plugin caller, under the names these tests have used for it.
#include "tl/fw/testing/plugin_caller.hpp"

namespace tl::plugins::testing {

using fw::testing::Answer;
using fw::testing::PluginCaller;

}  // namespace tl::plugins::testing
