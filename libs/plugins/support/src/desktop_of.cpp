/*
 * Returns the host's desktop, or one error when there is no host or no desktop.
 */
#include "tl/plugins/desktop_of.hpp"

namespace tl::plugins {

fw::Result<fw::Desktop*> desktop_of(fw::App& app) {
  fw::Desktop* desktop = app.has_host() ? app.host().desktop() : nullptr;
  if (!desktop) return fw::error("this host has no windows");
  return desktop;
}

}  // namespace tl::plugins
