#pragma once
// Keeps a stylesheet's answer back while the scripts asked for before it are still on their way to
// the page. A render-blocking stylesheet is what lets the page draw its first frame; answered
// first, that frame can reach the window's thread ahead of a script's last bytes, and drawing it
// (over 100 ms on a software renderer) then delays the start script by as much. Bounded by the
// caller's timer, so a script that never arrives cannot keep the styles away.
//
// One thread: the one that answers the scheme's requests.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace tl::fw {

class StylesheetHold {
 public:
  using Answer = std::function<void()>;

  // A script's answer has begun; the id is what `script_done` takes.
  std::uint64_t script_started();
  // The script's last byte was read, or its request ended without it. Answers what may now go.
  std::vector<Answer> script_done(std::uint64_t id);
  // Runs `answer` at once when no earlier script is still on its way; otherwise keeps it until
  // those are done and answers false.
  bool answer_after_scripts(Answer answer);
  // Everything kept, for the caller's time limit; the hold is empty afterwards.
  std::vector<Answer> release_all();
  bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    std::uint64_t after;  // waits for every script up to this id
    Answer answer;
  };
  std::uint64_t next_id_ = 1;
  std::set<std::uint64_t> on_their_way_;
  std::vector<Held> held_;
};

}  // namespace tl::fw
