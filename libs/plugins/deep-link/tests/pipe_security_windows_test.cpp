// Who may serve the instance's pipe: users told apart by their SIDs, and the decision a launch
// makes before it hands anything over.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "pipe_security.hpp"
#include "tl/peer_user/user_sid.hpp"

namespace tl::plugins::deep_link {
namespace {

UserSid sid(const wchar_t* text) {
  auto s = UserSid::from_text(text);
  EXPECT_TRUE(s.ok()) << s.error();
  return std::move(s).value();
}

TEST(UserSid, TheUserOfThisProcessIsTheSameHoweverItIsFound) {
  auto me = UserSid::of_this_process();
  ASSERT_TRUE(me.ok()) << me.error();
  // By process id, as a launch finds the pipe's server.
  auto by_id = UserSid::of_process_id(::GetCurrentProcessId());
  ASSERT_TRUE(by_id.ok()) << by_id.error();
  EXPECT_TRUE(*by_id == *me);
  EXPECT_TRUE(sid(me->text().c_str()) == *me);
  EXPECT_EQ(me->text().rfind(L"S-1-", 0), 0u) << me->text();
}

TEST(UserSid, DifferentUsersAreNotEqual) {
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
  };
  const Row rows[] = {
      {L"S-1-5-21-1-2-3-1000", L"S-1-5-21-1-2-3-1001"},  // the last part only
      {L"S-1-5-21-1-2-3-1000", L"S-1-5-21-1-2-3"},       // one a prefix of the other
      {L"S-1-5-21-1-2-3-1000", L"S-1-5-21-9-2-3-1000"},  // another domain
      {L"S-1-5-18", L"S-1-1-0"},                         // the system; everyone
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(sid(row.a) == sid(row.b)) << row.a << L" " << row.b;
    EXPECT_TRUE(sid(row.a) == sid(row.a)) << row.a;
  }
  auto me = UserSid::of_this_process();
  ASSERT_TRUE(me.ok()) << me.error();
  EXPECT_FALSE(*me == sid(L"S-1-5-18"));
}

TEST(UserSid, ProcessIdZeroHasNoUser) {
  // The system's idle process, and what a server id the system does not tell is left at: nobody's
  // user, so never this one's.
  EXPECT_FALSE(UserSid::of_process_id(0).ok());
}

TEST(CheckServerUser, OnlyAServerOfThisUserGetsTheArguments) {
  auto me = UserSid::of_this_process();
  ASSERT_TRUE(me.ok()) << me.error();
  EXPECT_TRUE(check_server_user(UserSid::of_this_process(), *me).ok());

  auto other = check_server_user(sid(L"S-1-5-21-1-2-3-1001"), *me);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "the instance pipe is served by another user (S-1-5-21-1-2-3-1001)");

  auto unknown = check_server_user(fw::error("open process: system error 5"), *me);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(),
            "cannot tell which user serves the instance pipe (open process: system error 5)");
}

}  // namespace
}  // namespace tl::plugins::deep_link
