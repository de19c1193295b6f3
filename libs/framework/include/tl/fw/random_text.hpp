#pragma once
// Unguessable texts: tokens and secrets a page can only know by being told.
#include <cstddef>
#include <string>

namespace tl::fw {

// `bits` random bits (a multiple of 32) from the system's random source, as lower-case hex.
std::string random_hex(std::size_t bits);

}  // namespace tl::fw
