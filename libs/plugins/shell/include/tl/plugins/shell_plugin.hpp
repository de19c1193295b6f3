#pragma once
// The shell plugin: "open" hands an address to the desktop's default handler. Only web and mail
// addresses: a page must never be able to start a program or open a local file this way.
#include <memory>
#include <string_view>

#include "tl/fw/plugin.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins {

// Passes "http:", "https:" and "mailto:" addresses (scheme in any case) without blanks or control
// characters; anything else fails with "only http:, https: and mailto: addresses can be opened:
// {url}".
fw::Result<void> check_openable_url(std::string_view url);

std::unique_ptr<fw::Plugin> make_shell_plugin();

}  // namespace tl::plugins
