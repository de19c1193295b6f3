/*
 * Checks that a release comment written by release_comment_text reads back field for field, and
 * that the parser accepts fields in any order, ignores unknown names, and refuses each missing,
 * empty, non-numeric or repeated field with its own message.
 */
#include "tl/minisign/release_comment.hpp"

#include <gtest/gtest.h>

namespace tl::minisign {
namespace {

TEST(ReleaseComment, RoundTripsAndReadsAlongsideMinisignsOwnFields) {
  ReleaseComment c{1767225600, "tessaloume-1.6.0-linux-x86_64.tar.gz", "1.6.0", "linux-x86_64",
                   48213377};
  auto text = release_comment_text(c);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "timestamp:1767225600\tfile:tessaloume-1.6.0-linux-x86_64.tar.gz\thashed\t"
            "version:1.6.0\tplatform:linux-x86_64\tsize:48213377");
  auto back = parse_release_comment(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->file, c.file);
  EXPECT_EQ(back->version, c.version);
  EXPECT_EQ(back->platform, c.platform);
  EXPECT_EQ(back->size, c.size);
  EXPECT_EQ(back->timestamp, c.timestamp);
  // Other order, an unknown field and no timestamp.
  auto other = parse_release_comment("size:5\tnote:x\tplatform:p\tversion:2.0.0\tfile:a:b.tgz");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(other->file, "a:b.tgz");
  EXPECT_EQ(other->size, 5u);
}

TEST(ReleaseComment, WhatItCannotVouchForIsAnError) {
  struct Case {
    std::string text, error;
  } cases[] = {
      // minisign's own default comment
      {"timestamp:1\tfile:a.tar.gz\thashed", "the signed comment lacks `version`"},
      {"file:a\tversion:1.6.0\tsize:1", "the signed comment lacks `platform`"},
      {"file:a\tversion:1.6.0\tplatform:p", "the signed comment lacks `size`"},
      {"file:a\tversion:1.6.0\tplatform:p\tsize:-1",
       "the signed comment has no number as `size`: \"-1\""},
      {"file:a\tversion:1.6.0\tplatform:p\tsize:1\tversion:9.9.9",
       "the signed comment names `version` twice"},
      {"file:\tversion:1.6.0\tplatform:p\tsize:1", "the signed comment lacks `file`"},
  };
  for (const auto& c : cases) {
    auto r = parse_release_comment(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // Only the start is compared, because a missing required field adds advice after the message.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
  }
  // The writer refuses a tab inside a value and an empty version rather than produce text the
  // parser would read differently.
  EXPECT_FALSE(release_comment_text({0, "a\tb", "1.6.0", "p", 1}).ok());
  EXPECT_FALSE(release_comment_text({0, "a", "", "p", 1}).ok());
}

}  // namespace
}  // namespace tl::minisign
