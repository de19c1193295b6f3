/*
 * Reads the arguments of one call from its JSON object text: the constructor scans the text once
 * into an index of top-level members, each kept as its raw value text, and charges a budget sized
 * from the text plus the byte arguments sent with it. Readers look a key up, swap in a sent byte
 * argument where the value stands for one, and convert the raw text; a call that went over the
 * budget answers the same refusal to every read.
 */
#include "tl/fw/args.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tl::fw {
namespace {

// A minimal validating scanner over JSON text: it only finds where values end.
class Scanner {
 public:
  // With a budget, the scan charges it for what readers may build of each value it passes, and
  // stops where the budget is spent.
  explicit Scanner(std::string_view s, ArgsBudget* budget = nullptr) : s_(s), budget_(budget) {}

  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
      ++p_;
  }
  bool eat(char c) {
    ws();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool at_end() {
    ws();
    return p_ == s_.size();
  }
  std::size_t pos() const { return p_; }

  // Reads a JSON string and returns its decoded text.
  bool string(std::string* out) {
    ws();
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    std::size_t start = p_;
    if (!skip_string()) return false;
    if (out) {
      auto raw = s_.substr(start, p_ - start);
      // Without escapes the decoded text is just what lies between the quotes; escapes are left to
      // nlohmann's parser.
      if (raw.find('\\') == std::string_view::npos) {
        out->assign(raw.substr(1, raw.size() - 2));
      } else {
        try {
          *out = nlohmann::json::parse(raw).get<std::string>();
        } catch (...) {
          return false;
        }
      }
    }
    return true;
  }

  bool value(int depth = 0) {
    ws();
    // Nesting past 512 levels is refused, which bounds the recursion.
    if (p_ >= s_.size() || depth > 512) return false;
    char c = s_[p_];
    if (c == '"') {
      const std::size_t start = p_;
      // Strings are charged by their length inside the quotes, escapes counted as written.
      return skip_string() && charge(ArgsBudget::string(p_ - start - 2));
    }
    if (c == '{') {
      ++p_;
      if (!charge(ArgsBudget::kContainer)) return false;
      if (eat('}')) return true;
      do {
        ws();
        const std::size_t start = p_;
        // Keys are charged by raw length too, before their value is scanned.
        if (!string(nullptr) || !charge(ArgsBudget::member(p_ - start - 2)) || !eat(':') ||
            !value(depth + 1))
          return false;
      } while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      ++p_;
      if (!charge(ArgsBudget::kContainer)) return false;
      if (eat(']')) return true;
      do {
        // Numbers cost nothing here: a byte array takes a byte each, and a generic value of them
        // is charged by the parse that makes it.
        skip_integer_run();
        ws();
        if (!at_number() && !charge(ArgsBudget::kElement)) return false;
        if (!value(depth + 1)) return false;
      } while (eat(','));
      return eat(']');
    }
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return number();
  }

  bool charge(std::size_t bytes) { return !budget_ || budget_->charge(bytes); }

 private:
  bool at_number() const {
    // The unsigned subtraction turns any byte below '0' into a large value, so one compare tests
    // for a digit.
    return p_ < s_.size() && (s_[p_] == '-' || static_cast<unsigned>(s_[p_] - '0') <= 9);
  }
  // Passes over "12,0,255," — well-formed integers each followed by a comma, the bulk of a byte
  // array — in one tight loop. What it passes over is valid JSON; whatever else comes is left to
  // the full scan.
  void skip_integer_run() {
    // For "12,0,255]" it passes "12,0," and stops before 255, as no comma follows; a leading zero
    // takes one digit, so "01," stops at once and the full scan refuses it.
    const char* p = s_.data() + p_;
    const char* const end = s_.data() + s_.size();
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
    while (p < end && digit(*p)) {
      const char* q = p + 1;
      if (*p != '0')
        while (q < end && digit(*q)) ++q;
      if (q >= end || *q != ',') break;
      p = q + 1;
      p_ = static_cast<std::size_t>(p - s_.data());
    }
  }
  bool word(std::string_view w) {
    // substr clips at the end, so a word cut short fails the compare.
    if (s_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  // JSON's number grammar: a single leading zero, and a fraction or exponent needs at least one
  // digit, so "1." and "1e" fail; what follows the number is the caller's to judge.
  bool number() {
    std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    if (p_ >= s_.size()) return false;
    if (s_[p_] == '0') {
      ++p_;
    } else if (s_[p_] >= '1' && s_[p_] <= '9') {
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    } else {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      std::size_t d = p_;
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
      if (p_ == d) return false;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      std::size_t d = p_;
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
      if (p_ == d) return false;
    }
    return p_ > start;
  }
  bool skip_string() {
    ++p_;  // opening quote
    while (p_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw control characters are not allowed inside a JSON string.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (p_ >= s_.size()) return false;
        char e = s_[p_];
        if (e == 'u') {
          // Four hex digits must follow with a byte after them for the closing quote; this step
          // and the one at the loop's end pass the whole escape.
          if (p_ + 4 >= s_.size()) return false;
          for (int i = 1; i <= 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(s_[p_ + i]))) return false;
          p_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++p_;
    }
    // The text ended before a closing quote.
    return false;
  }

  std::string_view s_;
  ArgsBudget* budget_;
  std::size_t p_ = 0;
};

// How a JSON value is described in a type-mismatch reason.
std::string describe(std::string_view raw) {
  // Chosen by the first character; strings and numbers are clipped at 40 bytes with an ellipsis,
  // e.g. 1.5e3 reads as floating point `1.5e3`.
  if (raw.empty()) return "nothing";
  char c = raw.front();
  auto clip = [](std::string_view v) {
    return std::string(v.size() > 40 ? v.substr(0, 40) : v) + (v.size() > 40 ? "…" : "");
  };
  if (c == '"') return "string " + clip(raw);
  if (c == '{') return "map";
  if (c == '[') return "sequence";
  if (c == 't' || c == 'f') return "boolean `" + std::string(raw) + "`";
  if (c == 'n') return "null";
  if (raw.find_first_of(".eE") != std::string_view::npos)
    return "floating point `" + clip(raw) + "`";
  return "integer `" + clip(raw) + "`";
}

// An optional minus then digits only: "-" and "1.0" are not integers.
bool is_integer_text(std::string_view raw) {
  if (raw.empty()) return false;
  std::size_t i = raw[0] == '-' ? 1 : 0;
  if (i >= raw.size()) return false;
  for (; i < raw.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(raw[i]))) return false;
  return true;
}

// Reads an unsigned integer no larger than `max`, or explains why not.
Result<std::uint64_t> read_unsigned(std::string_view raw, std::uint64_t max, const char* type) {
  // Text that is not an integer is the wrong type; a negative one, or one past `max` or 64 bits,
  // is a wrong value, e.g. 70000 for u16.
  if (!is_integer_text(raw)) {
    return error("invalid type: " + describe(raw) + ", expected " + type);
  }
  if (raw[0] == '-') return error("invalid value: " + describe(raw) + ", expected " + type);
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || ptr != raw.data() + raw.size() || v > max) {
    return error("invalid value: " + describe(raw) + ", expected " + type);
  }
  return v;
}

}  // namespace

// On any malformed or over-budget text the index is left not well-formed with no members; text
// after the closing brace also spoils it.
JsonObjectIndex JsonObjectIndex::build(std::string_view text, ArgsBudget* budget) {
  JsonObjectIndex idx;
  Scanner sc(text, budget);
  if (!sc.eat('{') || !sc.charge(ArgsBudget::kContainer)) return idx;
  std::vector<std::pair<std::string, std::string_view>> members;
  if (!sc.eat('}')) {
    do {
      std::string key;
      if (!sc.string(&key) || !sc.eat(':')) return idx;
      sc.ws();
      std::size_t start = sc.pos();
      if (!sc.charge(ArgsBudget::member(key.size())) || !sc.value()) {
        // A spent budget marks where the scan stopped, so the refusal names that key rather than
        // reporting bad JSON.
        if (budget && budget->spent()) idx.over_budget_at_ = std::move(key);
        return idx;
      }
      // Each value is kept as its raw text, decoded only when a reader asks.
      members.emplace_back(std::move(key), text.substr(start, sc.pos() - start));
    } while (sc.eat(','));
    if (!sc.eat('}')) return idx;
  }
  if (!sc.at_end()) return idx;
  idx.members_ = std::move(members);
  idx.well_formed_ = true;
  return idx;
}

std::optional<std::string_view> JsonObjectIndex::find(std::string_view key) const {
  // Searched from the end, so a repeated key answers its last value.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return it->second;
  return std::nullopt;
}

namespace {

// The budget covers the text and every sent byte argument.
std::size_t call_bytes(std::string_view text, const ByteArgs& sent) {
  std::size_t n = text.size();
  if (sent)
    for (const auto& bytes : *sent) n += bytes.size();
  return n;
}

// Thrown from within a parse whose budget is spent, to end it there.
struct OverBudget {};

}  // namespace

// call_bytes reads the member sent_, which is only set by then if sent_ is declared before
// budget_.
Args::Args(std::string_view command, std::string_view text, ByteArgs sent)
    : command_(command),
      sent_(std::move(sent)),
      budget_(call_bytes(text, sent_)),
      index_(JsonObjectIndex::build(text, &budget_)) {
  // The refusal is kept so that every later read answers it.
  if (index_.over_budget_at()) refusal_ = invalid(*index_.over_budget_at(), budget_.refusal());
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return error("invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: " + std::string(reason));
}

Result<std::optional<std::string_view>> Args::find(std::string_view key) const {
  if (refusal_) return *refusal_;
  return index_.find(key);
}

Result<std::string_view> Args::raw(std::string_view key) const {
  auto found = find(key);
  if (!found) return std::move(found).take_error();
  const auto& v = *found;
  if (!v) {
    // A missing key is an error for every reader built on raw.
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  }
  if (sent_) {
    // A value that plain_array_position marks as a sent byte argument, at a position that exists,
    // is written out as a JSON array of numbers the first time and kept in written_.
    if (auto at = plain_array_position(*v); at && *at < sent_->size()) {
      auto it = written_.find(*at);
      if (it == written_.end()) {
        const auto& bytes = (*sent_)[*at];
        // At most three digits and a comma a byte.
        if (!budget_.charge(4 * bytes.size() + 2)) return invalid(key, budget_.refusal());
        it = written_.emplace(*at, encode_byte_array(bytes.data(), bytes.size())).first;
      }
      return std::string_view(it->second);
    }
  }
  return *v;
}

Result<std::string> Args::string(std::string_view key) const {
  auto r = raw(key);
  if (!r) return std::move(r).take_error();
  std::string out;
  // A scanner without a budget decodes it; anything not starting with a quote is the wrong type.
  if (r->empty() || r->front() != '"' || !Scanner(*r).string(&out)) {
    return invalid(key, "invalid type: " + describe(*r) + ", expected a string");
  }
  return out;
}

Result<std::uint64_t> Args::u64(std::string_view key) const {
  auto r = raw(key);
  if (!r) return std::move(r).take_error();
  auto v = read_unsigned(*r, UINT64_MAX, "u64");
  if (!v) return invalid(key, v.error());
  return *v;
}

Result<std::uint16_t> Args::u16(std::string_view key) const {
  auto r = raw(key);
  if (!r) return std::move(r).take_error();
  auto v = read_unsigned(*r, UINT16_MAX, "u16");
  if (!v) return invalid(key, v.error());
  // The range check above makes this cast lossless.
  return static_cast<std::uint16_t>(*v);
}

Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
  auto r = find(key);
  if (!r) return std::move(r).take_error();
  // For a missing key, raw supplies the missing-key error; the value itself is decoded from the
  // raw text with the sent bytes, not through raw, so no array text is written.
  if (!*r) return raw(key).take_error();
  auto v = decode_byte_array(**r, sent_);
  if (!v) return invalid(key, v.error());
  return std::move(v).value();
}

Result<std::optional<std::string>> Args::string_or_null(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::move(v).take_error();
  // A missing key and a literal null both answer none; anything else must read as a string.
  if (!*v || **v == "null") return std::optional<std::string>{};
  auto s = string(key);
  if (!s) return std::move(s).take_error();
  return std::optional<std::string>(std::move(s).value());
}

Result<std::map<std::string, bool>> Args::bool_map(std::string_view key) const {
  auto r = raw(key);
  if (!r) return std::move(r).take_error();
  // Built without a budget; only the literals true and false are accepted as values.
  auto idx = JsonObjectIndex::build(*r);
  if (!idx.well_formed()) return invalid(key, "invalid type: " + describe(*r) + ", expected a map");
  std::map<std::string, bool> out;
  for (const auto& [k, v] : idx.members()) {
    if (v == "true") {
      out[k] = true;
    } else if (v == "false") {
      out[k] = false;
    } else {
      return invalid(key, "invalid type: " + describe(v) + ", expected a boolean");
    }
  }
  return out;
}

Result<nlohmann::json> Args::json(std::string_view key) const {
  auto r = raw(key);
  if (!r) return std::move(r).take_error();
  return parse(key, *r);
}

Result<nlohmann::json> Args::parse(std::string_view key, std::string_view text) const {
  if (refusal_) return *refusal_;
  // The scan of the call's text charged everything but the numbers in arrays.
  std::vector<bool> in_array;
  // Keeps a stack of open containers so a number is charged kNumberElement only when it sits
  // directly in an array; the thrown OverBudget escapes the parse and ends it at that number.
  auto count = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      in_array.push_back(event == Event::array_start);
    } else if (event == Event::object_end || event == Event::array_end) {
      in_array.pop_back();
    } else if (event == Event::value && parsed.is_number() && !in_array.empty() &&
               in_array.back() && !budget_.charge(ArgsBudget::kNumberElement)) {
      throw OverBudget{};
    }
    return true;
  };
  try {
    // The callback always answers true, so no value is dropped from the result.
    return nlohmann::json::parse(text, count);
  } catch (const OverBudget&) {
    return invalid(key, budget_.refusal());
  } catch (const std::exception& e) {
    // Any other parse error gives its own message as the reason.
    return invalid(key, e.what());
  }
}

}  // namespace tl::fw
