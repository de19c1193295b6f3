#include <gtest/gtest.h>

#include "tl/acl/glob.hpp"

namespace tl::acl {
namespace {

TEST(Glob, Matches) {
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  } rows[] = {
      {"main", "main", true},    {"main", "main2", false},   {"main", "Main", false},
      {"main", "", false},       {"main", "mai", false},     {"*", "", true},
      {"*", "anything", true},   {"main-*", "main-2", true}, {"main-*", "main", false},
      {"m?in", "main", true},    {"m?in", "min", false},     {"*-a*b", "x-aab", true},
      {"*-a*b", "x-aba", false}, {"[ab]x", "bx", true},      {"[!ab]x", "bx", false},
      {"[a-c]1", "c1", true},    {"[a-c]1", "d1", false},    {"a**b", "ab", true},
  };
  for (const auto& r : rows) {
    auto g = Glob::compile(r.pattern);
    ASSERT_TRUE(g.ok()) << r.pattern;
    EXPECT_EQ(g->matches(r.text), r.match) << r.pattern << " ~ " << r.text;
  }
}

TEST(Glob, RefusesMalformedPatterns) {
  for (const char* bad : {"[abc", "a[", "[z-a]"}) EXPECT_FALSE(Glob::compile(bad).ok()) << bad;
}

}  // namespace
}  // namespace tl::acl
