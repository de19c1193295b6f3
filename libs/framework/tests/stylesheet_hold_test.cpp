#include "tl/fw/stylesheet_hold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl::fw {
namespace {

// Runs what the hold hands back, as its caller does.
void run(const std::vector<StylesheetHold::Answer>& answers) {
  for (const auto& a : answers) a();
}

TEST(StylesheetHold, AnswersAtOnceWhenNoScriptIsOnItsWay) {
  StylesheetHold hold;
  std::string sent;
  EXPECT_TRUE(hold.answer_after_scripts([&] { sent += "css"; }));
  EXPECT_EQ(sent, "css");
  // A script that has already arrived holds nothing back either.
  run(hold.script_done(hold.script_started()));
  EXPECT_TRUE(hold.answer_after_scripts([&] { sent += "+css"; }));
  EXPECT_EQ(sent, "css+css");
  EXPECT_FALSE(hold.holding());
}

TEST(StylesheetHold, WaitsForEveryScriptAskedForBeforeIt) {
  StylesheetHold hold;
  std::string sent;
  const auto a = hold.script_started();
  const auto b = hold.script_started();
  EXPECT_FALSE(hold.answer_after_scripts([&] { sent += "css"; }));
  // A script asked for after the stylesheet does not keep it any longer.
  const auto later = hold.script_started();
  run(hold.script_done(b));
  EXPECT_EQ(sent, "");
  run(hold.script_done(a));
  EXPECT_EQ(sent, "css");
  EXPECT_FALSE(hold.holding());
  run(hold.script_done(later));
  EXPECT_EQ(sent, "css");
}

TEST(StylesheetHold, EachStylesheetGoesWhenItsOwnScriptsAreDone) {
  StylesheetHold hold;
  std::vector<std::string> sent;
  const auto first = hold.script_started();
  hold.answer_after_scripts([&] { sent.push_back("a.css"); });
  const auto second = hold.script_started();
  hold.answer_after_scripts([&] { sent.push_back("b.css"); });
  run(hold.script_done(second));
  EXPECT_TRUE(sent.empty());  // b.css also waits for the first script
  run(hold.script_done(first));
  EXPECT_EQ(sent, (std::vector<std::string>{"a.css", "b.css"}));
}

TEST(StylesheetHold, TheTimeLimitReleasesEverythingAndLaterEndsAreHarmless) {
  StylesheetHold hold;
  int sent = 0;
  const auto stuck = hold.script_started();
  hold.answer_after_scripts([&] { ++sent; });
  hold.answer_after_scripts([&] { ++sent; });
  run(hold.release_all());
  EXPECT_EQ(sent, 2);
  EXPECT_FALSE(hold.holding());
  // The stuck script ending later, or twice (its last read, then its request going away), sends
  // nothing more.
  run(hold.script_done(stuck));
  run(hold.script_done(stuck));
  EXPECT_EQ(sent, 2);
  EXPECT_TRUE(hold.answer_after_scripts([&] { ++sent; }));
  EXPECT_EQ(sent, 3);
}

}  // namespace
}  // namespace tl::fw
