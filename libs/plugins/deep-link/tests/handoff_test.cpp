/*
 * Checks that a Handoff survives encode_handoff and decode_handoff as one newline-ended line, with
 * non-UTF-8 arguments dropped. Checks also that every malformed, oversized or overlong message
 * gives a named error rather than a value.
 */
#include <gtest/gtest.h>

#include "tl/plugins/deep_link/handoff.hpp"

namespace tl::plugins::deep_link {
namespace {

TEST(Handoff, RoundTripsAndDropsArgumentsThatAreNotUtf8) {
  Handoff h{"/home/u", {"tessaloume://a", std::string("\xff\xfe"), "/x y.vemb"}};
  std::string line = encode_handoff(h);
  ASSERT_EQ(line.back(), '\n');
  // decode_handoff is given the line without its newline.
  line.pop_back();
  auto back = decode_handoff(line);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->working_dir, "/home/u");
  EXPECT_EQ(back->args, (std::vector<std::string>{"tessaloume://a", "/x y.vemb"}));
}

TEST(Handoff, MalformedMessagesAreErrorsNotCrashes) {
  struct Row {
    std::string line, error;
  } rows[] = {
      {"garbage", "not JSON"},
      {"[1]", "not an object"},
      {R"({"args":[]})", "cwd missing or not a string"},
      {R"({"cwd":1,"args":[]})", "cwd missing or not a string"},
      {R"({"cwd":"/"})", "args missing or not a list"},
      {R"({"cwd":"/","args":"x"})", "args missing or not a list"},
      {R"({"cwd":"/","args":[1]})", "an argument is not a string"},
      {std::string(kMaxHandoffBytes + 1, ' '), "message too large"},
  };
  // Each row is expected to fail with exactly its own message.
  for (const auto& row : rows) {
    auto r = decode_handoff(row.line);
    ASSERT_FALSE(r.ok()) << row.line.substr(0, 40);
    EXPECT_EQ(r.error(), row.error);
  }
  std::string many = R"({"cwd":"/","args":[)";
  // Builds one more argument than kMaxHandoffArgs: the first has no leading comma. For example,
  // with a limit of 2 this gives "a","a","a".
  for (std::size_t i = 0; i <= kMaxHandoffArgs; ++i) many += i ? ",\"a\"" : "\"a\"";
  many += "]}";
  EXPECT_EQ(decode_handoff(many).error(), "too many arguments");
}

}  // namespace
}  // namespace tl::plugins::deep_link
