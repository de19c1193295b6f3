/*
 * Turns a hand-off into one line of JSON and back, in the format a later launch sends to the
 * running instance: an object with "cwd" and "args", ended by the newline the reader splits on.
 */
#include "tl/plugins/deep_link/handoff.hpp"

#include <nlohmann/json.hpp>

#include "tl/fw/utf8.hpp"

namespace tl::plugins::deep_link {

std::string encode_handoff(const Handoff& handoff) {
  nlohmann::json args = nlohmann::json::array();
  for (const auto& a : handoff.args)
    if (fw::is_valid_utf8(a) && args.size() < kMaxHandoffArgs) args.push_back(a);
  nlohmann::json msg = {{"cwd", fw::is_valid_utf8(handoff.working_dir) ? handoff.working_dir : ""},
                        {"args", std::move(args)}};
  return msg.dump() + "\n";
}

fw::Result<Handoff> decode_handoff(std::string_view line) {
  // The size is checked before parsing, and parsing does not throw; a single argument that is not
  // a string refuses the whole message.
  if (line.size() > kMaxHandoffBytes) return fw::error("message too large");
  nlohmann::json msg = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) return fw::error("not JSON");
  if (!msg.is_object()) return fw::error("not an object");
  auto cwd = msg.find("cwd");
  auto args = msg.find("args");
  if (cwd == msg.end() || !cwd->is_string()) return fw::error("cwd missing or not a string");
  if (args == msg.end() || !args->is_array()) return fw::error("args missing or not a list");
  if (args->size() > kMaxHandoffArgs) return fw::error("too many arguments");
  Handoff out;
  out.working_dir = cwd->get<std::string>();
  for (const auto& a : *args) {
    if (!a.is_string()) return fw::error("an argument is not a string");
    out.args.push_back(a.get<std::string>());
  }
  return out;
}

}  // namespace tl::plugins::deep_link
