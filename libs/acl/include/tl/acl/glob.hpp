#pragma once
// Label patterns: "*" any run of characters, "?" one character, "[a-z]" / "[!a-z]" one character
// of (or not of) a class; anything else matches itself. "main" matches "main" and nothing else.
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::acl {

class Glob {
 public:
  // Fails on an unclosed "[" or an empty class.
  static fw::Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Token {
    enum Kind : unsigned char { Literal, AnyOne, AnyRun, Class } kind;
    bool negated = false;
    char ch = 0;
    std::string ranges;  // pairs of (low, high)
    bool accepts(char c) const;
  };
  std::string pattern_;
  std::vector<Token> tokens_;
  bool literal_ = true;  // no wildcard at all: a plain comparison
};

}  // namespace tl::acl
