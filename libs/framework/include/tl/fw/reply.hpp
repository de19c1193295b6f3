#pragma once
// The answer to one call: a JSON value on success, an error text on failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::fw {

struct Reply {
  bool ok = true;
  // JSON text of the answer. For a failure it is the error text encoded as a JSON string.
  std::string json;
  // Set when the answer is a byte array: the bridge carries it raw instead of as `json`.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  // With `bytes`: the page takes them as a plain array of numbers, the value they stand for, rather
  // than as raw bytes. They travel raw all the same; the page makes the array.
  bool plain = false;

  static Reply value_json(std::string json_text);
  static Reply null();
  static Reply failure(std::string_view error_text);
  // Bytes the page takes raw (a Uint8Array).
  static Reply byte_array(std::vector<std::uint8_t> bytes);
  // Bytes the page takes as a plain array of numbers.
  static Reply plain_bytes(std::vector<std::uint8_t> bytes);
  // The answer's value as JSON text, as the page receives it: for plain bytes their array of
  // numbers, written here (for readers other than the bridge, such as tests).
  std::string value_text() const;
};

// One-shot, thread-safe sink for a call's answer. The first send wins; later ones are dropped.
// The host delivers the answer to the page on the main thread.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  // A responder dropped unanswered still settles the call, so no page promise hangs.
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void send(Reply reply);
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

}  // namespace tl::fw
