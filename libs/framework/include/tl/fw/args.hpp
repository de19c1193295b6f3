#pragma once
// Reads a command's arguments by key from the call's JSON object text.
//
// The text is indexed once (top-level members only, values kept as raw spans) and each argument is
// converted on demand, so large members such as byte arrays never pass through a generic JSON tree.
// Errors carry the exact text the caller receives:
//   invalid args `{key}` for command `{name}`: command {name} missing required key {key}
//   invalid args `{key}` for command `{name}`: {reason}
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tl/fw/args_budget.hpp"
#include "tl/fw/byte_args.hpp"
#include "tl/fw/result.hpp"

namespace tl::fw {

// Top-level members of a JSON object, as raw value spans into the original text.
class JsonObjectIndex {
 public:
  // Indexes `text`. A text that is not one well-formed JSON object yields an index without members
  // and `well_formed() == false`; the later duplicate of a key wins, as in a generic parser. With
  // a budget, the scan charges it for what readers may build of the whole text, and a text past
  // it yields an index without members that names the member it stopped in.
  static JsonObjectIndex build(std::string_view text, ArgsBudget* budget = nullptr);

  std::optional<std::string_view> find(std::string_view key) const;
  bool well_formed() const { return well_formed_; }
  const std::optional<std::string>& over_budget_at() const { return over_budget_at_; }
  std::size_t size() const { return members_.size(); }
  const std::vector<std::pair<std::string, std::string_view>>& members() const { return members_; }

 private:
  std::vector<std::pair<std::string, std::string_view>> members_;
  bool well_formed_ = false;
  std::optional<std::string> over_budget_at_;
};

// A byte array in its bridge forms: a JSON array of integers 0..255, the compact form
// {"$tlBytes": "<base64>"} that the page's bridge sends for Uint8Array and ArrayBuffer values, or
// {"$tlBytes": <position>} and {"$tlPlain": <position>} for one of `sent`, the bytes that came
// ahead of the call (the second stands for a plain array of numbers on the page).
Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view json_value,
                                                    const ByteArgs& sent = nullptr);
// The position that `json_value` names when it is {"$tlPlain": <position>}.
std::optional<std::size_t> plain_array_position(std::string_view json_value);
// Writes bytes as a JSON array of numbers ("[1,2,3]").
std::string encode_byte_array(const std::uint8_t* data, std::size_t size);

// A top-level member {"$tlPlain": <position>} is the plain array of numbers the page had there:
// bytes() reads its bytes as they came, every other reader sees that array. What the readers of
// one call build is held to the call's ArgsBudget: arguments that would take more than it are
// refused whole, every reader answering the same error. Not thread-safe.
class Args {
 public:
  // `text` must outlive the Args (the index points into it). `sent` are the byte arguments that
  // came ahead of the call.
  Args(std::string_view command, std::string_view text, ByteArgs sent = nullptr);

  Result<std::string> string(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // A JSON string, null, or the key left out.
  Result<std::optional<std::string>> string_or_null(std::string_view key) const;
  Result<std::map<std::string, bool>> bool_map(std::string_view key) const;
  // Any other member as a parsed JSON value (for record-typed arguments).
  Result<nlohmann::json> json(std::string_view key) const;
  // `text`, a value within member `key`, parsed as json() parses a member.
  Result<nlohmann::json> parse(std::string_view key, std::string_view text) const;
  // The member's JSON text as the page wrote it, for readers that must see more than a parsed
  // value keeps (a field given twice). Fails only when the key is missing.
  Result<std::string_view> raw(std::string_view key) const;

  std::string_view command() const { return command_; }
  const ByteArgs& sent_bytes() const { return sent_; }
  // The error text for `key` with the given reason (for readers of record-typed arguments).
  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  // The member's raw text, absent when it is left out; the refusal when the call is over budget.
  Result<std::optional<std::string_view>> find(std::string_view key) const;

  std::string command_;
  ByteArgs sent_;
  mutable ArgsBudget budget_;
  JsonObjectIndex index_;
  std::optional<Error> refusal_;
  // Plain arrays that came as bytes, written out as JSON on first use by a reader other than
  // bytes(), by their position in `sent_`.
  mutable std::map<std::size_t, std::string> written_;
};

}  // namespace tl::fw
