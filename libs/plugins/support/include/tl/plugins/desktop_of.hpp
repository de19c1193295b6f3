#pragma once
// The windowing system, for the plugins that need it (windows, web views, clipboard, dialogs,
// opening addresses, decoding images).
#include "tl/fw/app.hpp"
#include "tl/fw/desktop.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins {

// The host's desktop, or "this host has no windows" for an application without one (no host
// attached, or a host without windows). Any thread; which of the desktop's functions a thread may
// call, desktop.hpp says.
fw::Result<fw::Desktop*> desktop_of(fw::App& app);

}  // namespace tl::plugins
