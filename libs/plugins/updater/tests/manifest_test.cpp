/*
 * Tests the update manifest: parse_manifest turns JSON text into a manifest or an error string,
 * offer_of weighs the manifest's version against the running one for a platform key, and
 * platform_key names this build's platform. Each test runs a table of cases through these calls.
 */
#include "tl/plugins/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace tl::plugins::updater {
namespace {

// A minimal valid manifest with one linux-x86_64 entry, so each case differs from a valid one only
// in its version or url.
std::string manifest(const std::string& version,
                     const std::string& url = "https://d.example/a.tar.gz") {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":")" +
         url + R"(","signature":"c2ln"}}})";
}

TEST(Offer, OnlyANewerVersionForThisPlatformIsOffered) {
  struct Case {
    std::string version, current;
    bool offered;
  } cases[] = {
      {"1.6.0", "1.5.0", true},  {"1.5.1", "1.5.0", true},
      {"2.0.0", "1.9.9", true},  {"1.5.0", "1.5.0", false},  // equal
      {"1.4.9", "1.5.0", false}, {"1.10.0", "1.9.0", true},  // numbers, not text
      {"v1.6.0", "1.5.0", true}, {"1.6.0-beta.1", "1.5.0", true},
  };
  // Versions compare as numbers: 1.10.0 is offered over 1.9.0 because 10 > 9, where text order
  // would put "1.10" first; a "v" prefix and a pre-release suffix still parse.
  for (const auto& c : cases) {
    auto m = parse_manifest(manifest(c.version));
    ASSERT_TRUE(m.ok()) << m.error();
    auto offer = offer_of(*m, c.current, "linux-x86_64");
    ASSERT_TRUE(offer.ok()) << offer.error();
    // The outer result holds an optional: ok means no error, has_value means an update is offered.
    EXPECT_EQ(offer->has_value(), c.offered) << c.version << " vs " << c.current;
  }
  auto m = parse_manifest(manifest("9.0.0")).value();
  // A platform absent from the manifest is no error, only no offer.
  EXPECT_FALSE(offer_of(m, "1.5.0", "windows-x86_64")->has_value()) << "no entry for that platform";
}

TEST(Manifest, FaultsAreClearErrors) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"<html>", "update manifest: not valid JSON: "},
      {"[]", "update manifest: expected a JSON object"},
      {R"({"platforms":{}})", "update manifest: lacks `version`"},
      {R"({"version":"one","platforms":{}})",
       "update manifest: `version`: not a version of three numbers: \"one\""},
      {R"({"version":"1.6.0"})", "update manifest: lacks `platforms`"},
      {R"({"version":"1.6.0","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "update manifest: `platforms.linux-x86_64` lacks `url`"},
      {R"({"version":"1.6.0","platforms":{"linux-x86_64":{"url":"https://a/"}}})",
       "update manifest: `platforms.linux-x86_64` lacks `signature`"},
      {R"({"version":"1.6.0","platforms":{},"x":)" + std::string(65, '[') + std::string(65, ']') +
           "}",
       "update manifest: nested more than 64 levels deep"},
      {manifest("1.6.0", "http://d.example/a.tar.gz"),
       "update manifest: `platforms.linux-x86_64`: the url is not an HTTPS address: "
       "http://d.example/a.tar.gz"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    // Only the prefix is compared, so the JSON case passes whatever parser detail follows its
    // colon, and the 65 nested brackets pass the depth case.
    EXPECT_EQ(m.error().substr(0, c.error.size()), c.error);
  }
}

TEST(PlatformKey, IsOsDashArch) {
  auto key = platform_key();
  // The exact key is checked only where the build is Linux on x86_64.
  EXPECT_NE(key.find('-'), std::string::npos);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(key, "linux-x86_64");
#endif
}

}  // namespace
}  // namespace tl::plugins::updater
