#pragma once
// How long an agent connection may hold its place without doing its part. Agents on this machine
// send a request in well under a millisecond; the limits only end connections that have stopped.
#include <chrono>

namespace tl::desktop {

// From the moment a connection can send a request (accepted, or its last answer written) until
// its request head is complete: idle connections end with it too.
inline constexpr std::chrono::seconds kHeadDeadline{5};
// How long a request body, the writing of an answer or the reading after a refusal may go
// without a byte moving.
inline constexpr std::chrono::seconds kStallDeadline{5};

}  // namespace tl::desktop
