#pragma once
// One call from a page: the command name, its argument text, who called, and where to answer.
#include <functional>
#include <memory>
#include <string>

#include "tl/fw/byte_args.hpp"
#include "tl/fw/caller.hpp"
#include "tl/fw/reply.hpp"

namespace tl::fw {

class App;

struct Invocation {
  std::string command;
  // The call's arguments as JSON text, unparsed: asynchronous commands decode it on the runtime.
  std::string args;
  // Byte arguments that came ahead of the call; the text refers to them by position.
  ByteArgs byte_args;
  Caller caller;
  // The page asked for byte-array answers as raw bytes (a Uint8Array) instead of a JSON array.
  bool raw_bytes = false;
  std::shared_ptr<App> app;
  Responder responder;
};

// The program's own command handler: answers whether it handled the call. A call it does not handle
// is answered "Command {name} not found" by the framework.
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace tl::fw
