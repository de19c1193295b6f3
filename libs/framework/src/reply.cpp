/*
 * Builds the answers a command sends back and delivers them through a Responder. A Reply carries
 * an ok flag and JSON text, or shared bytes; plain bytes become JSON text only when value_text is
 * asked for. Responder hands its sink at most one Reply, and a Responder destroyed or moved over
 * while still holding a sink answers with a failure, so the waiting call is settled either way.
 */
#include "tl/fw/reply.hpp"

#include <nlohmann/json.hpp>

#include "tl/fw/args.hpp"

namespace tl::fw {

Reply Reply::value_json(std::string json_text) {
  return Reply{true, std::move(json_text), nullptr};
}

Reply Reply::null() { return Reply{true, "null", nullptr}; }

// Errors are always sent as a JSON string with ok false.
Reply Reply::failure(std::string_view error_text) {
  // Replacement keeps the answer valid JSON whatever bytes a system error text carries.
  return Reply{false,
               nlohmann::json(std::string(error_text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
               nullptr};
}

Reply Reply::byte_array(std::vector<std::uint8_t> bytes) {
  Reply r;
  r.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return r;
}

Reply Reply::plain_bytes(std::vector<std::uint8_t> bytes) {
  Reply r = byte_array(std::move(bytes));
  r.plain = true;
  return r;
}

std::string Reply::value_text() const {
  if (plain && bytes) return encode_byte_array(bytes->data(), bytes->size());
  return json;
}

// The sink is moved out and set to null before it runs, because a moved-from std::function is left
// in an unspecified state; a second send, even one from inside the sink, then finds it empty.
void Responder::send(Reply reply) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

// The call this Responder still holds is settled before the other's sink is taken, and the other
// is left empty so its destructor sends nothing.
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) send(Reply::failure("command ended without an answer"));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send(Reply::failure("command ended without an answer"));
}

}  // namespace tl::fw
