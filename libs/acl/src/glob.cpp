/*
 * Compiles shell-style patterns made of literal characters, "?", "*" and bracket classes (with "!"
 * negation and "a-z" ranges) into a token list, then matches whole strings against it. compile
 * clears literal_ at the first wildcard or class and keeps the pattern text. matches can therefore
 * compare that text directly when literal_ is still set. Otherwise matches walks the tokens,
 * asking accepts about single characters and handling "*" runs itself.
 */
#include "tl/acl/glob.hpp"

namespace tl::acl {

bool Glob::Token::accepts(char c) const {
  switch (kind) {
    case Literal:
      return c == ch;
    case AnyOne:
      return true;
    // ranges holds inclusive lo, hi pairs. For "[!a-c]" it is {'a','c'} with negated set, so 'b'
    // is refused and 'x' accepted.
    case Class: {
      bool in = false;
      for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) in = true;
      return in != negated;
    }
    // AnyRun never accepts a single character here; matches consumes star runs before it calls
    // accepts.
    case AnyRun:
      break;
  }
  return false;
}

fw::Result<Glob> Glob::compile(std::string_view pattern) {
  Glob g;
  g.pattern_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      g.literal_ = false;
      // Consecutive stars collapse into one token, so "a**b" compiles like "a*b".
      if (g.tokens_.empty() || g.tokens_.back().kind != Token::AnyRun)
        g.tokens_.push_back(Token{Token::AnyRun, false, 0, {}});
    } else if (c == '?') {
      g.literal_ = false;
      g.tokens_.push_back(Token{Token::AnyOne, false, 0, {}});
    } else if (c == '[') {
      g.literal_ = false;
      Token t{Token::Class, false, 0, {}};
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') t.negated = true, ++j;
      std::size_t first = j;
      // A "]" right after the opening belongs to the class.
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        char lo = pattern[j], hi = lo;
        // A "-" just before the closing "]" does not form a range: "[a-]" has the members 'a' and
        // '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = pattern[j + 2];
          j += 2;
        }
        if (hi < lo) return fw::error("invalid glob \"" + g.pattern_ + "\": reversed range");
        t.ranges.push_back(lo);
        t.ranges.push_back(hi);
        ++j;
      }
      if (j >= pattern.size()) return fw::error("invalid glob \"" + g.pattern_ + "\": unclosed [");
      g.tokens_.push_back(std::move(t));
      // i is left on the closing "]", and the loop's ++i steps past it.
      i = j;
    } else {
      g.tokens_.push_back(Token{Token::Literal, false, c, {}});
    }
  }
  return g;
}

bool Glob::matches(std::string_view text) const {
  if (literal_) return text == pattern_;
  // Greedy match with one back-tracking point: the most recent "*".
  std::size_t t = 0, p = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::AnyRun) {
      star = p++;
      resume = t;
    } else if (p < tokens_.size() && tokens_[p].accepts(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // After a mismatch, the last star absorbs one more character and the tokens after it are
      // retried. For "a*c" against "abcbc", "c" first matches at index 2, then "b" fails, so the
      // star extends and the "c" at index 4 completes the match.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::AnyRun) ++p;
  // Stars left over once the text is used up match the empty rest, so "ab*" accepts "ab"; any
  // other leftover token fails.
  return p == tokens_.size();
}

}  // namespace tl::acl
