#pragma once
// The message a later launch sends to the running instance: its arguments and its working folder,
// as one line of JSON. The receiver treats it as untrusted input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::plugins::deep_link {

struct Handoff {
  std::string working_dir;
  std::vector<std::string> args;
};

// Far above what a shell or a file manager passes (a few thousand files dropped on the icon fit),
// small enough that a hostile sender cannot make the running program hold much.
inline constexpr std::size_t kMaxHandoffBytes = 1024 * 1024;
inline constexpr std::size_t kMaxHandoffArgs = 4096;

// One line ending in "\n". Arguments that are not UTF-8 are left out: they could never be an
// address the program opens.
std::string encode_handoff(const Handoff& handoff);

// Reads one line (without its "\n"). Errors name what was wrong, for the log.
fw::Result<Handoff> decode_handoff(std::string_view line);

}  // namespace tl::plugins::deep_link
