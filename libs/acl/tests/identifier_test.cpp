#include <gtest/gtest.h>

#include <string>

#include "tl/acl/identifier.hpp"

namespace tl::acl {
namespace {

TEST(Identifier, FormRules) {
  const std::string longest = "fs:" + std::string(113, 'a');  // 116 characters
  struct Row {
    std::string id;
    bool ok;
  } rows[] = {
      {"core:window:default", true},
      {"fs:allow-read-file", true},
      {"core:a:b:c", true},  // "core:" may hold several ":"
      {"default", true},
      {longest, true},
      {longest + "a", false},  // 117 characters
      {"", false},
      {"fs:a:b", false},  // two ":" outside "core:"
      {"fs:allow_read", false},
      {"fs:allow read", false},
      {"fs:é", false},
      {"-fs:x", false},
      {"fs:x-", false},
      {"fs-:x", false},
      {"fs:-x", false},
      {":x", false},
      {"x:", false},
  };
  for (const auto& r : rows) EXPECT_EQ(check_identifier(r.id).ok(), r.ok) << r.id;
}

TEST(Identifier, SplitsAtTheLastColon) {
  auto s = split_identifier("core:path:default");
  EXPECT_EQ(s.prefix, "core:path");
  EXPECT_EQ(s.name, "default");
  auto bare = split_identifier("allow-open");
  EXPECT_FALSE(bare.has_prefix);
  EXPECT_EQ(bare.name, "allow-open");
}

}  // namespace
}  // namespace tl::acl
