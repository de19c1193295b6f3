#pragma once
// One call of the program's own commands, as a command body sees it.
#include <memory>
#include <optional>
#include <string>

#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"

namespace tl::desktop {

class CommandCall {
 public:
  explicit CommandCall(fw::Invocation&& inv)
      : app(std::move(inv.app)),
        caller(std::move(inv.caller)),
        responder(std::move(inv.responder)),
        raw_bytes_(inv.raw_bytes),
        name_(std::move(inv.command)),
        text_(std::move(inv.args)),
        byte_args_(std::move(inv.byte_args)) {}
  CommandCall(const CommandCall&) = delete;
  CommandCall& operator=(const CommandCall&) = delete;

  // The argument reader. The text is indexed on first use, on the thread the body runs on.
  const fw::Args& args() {
    if (!args_) args_.emplace(name_, text_, byte_args_);
    return *args_;
  }
  const std::string& name() const { return name_; }

  // Answers with a JSON text, a failure, or null.
  void ok_json(std::string json_text) {
    responder.send(fw::Reply::value_json(std::move(json_text)));
  }
  void ok_null() { responder.send(fw::Reply::null()); }
  // Answers a byte array: the page receives a Uint8Array when it asked for raw bytes, else the
  // plain array of numbers. Either way the bytes cross raw; the page makes the array.
  void ok_bytes(std::vector<std::uint8_t> bytes);
  void fail(std::string_view error_text);
  void fail(const fw::Error& e) { fail(e.text); }

  std::shared_ptr<fw::App> app;
  fw::Caller caller;
  fw::Responder responder;

 private:
  bool raw_bytes_ = false;
  std::string name_;
  std::string text_;
  fw::ByteArgs byte_args_;
  std::optional<fw::Args> args_;
};

// The one step through which every command's error text becomes its answer.
fw::Reply command_error_text(std::string_view error_text);

}  // namespace tl::desktop
