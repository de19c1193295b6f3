/*
 * Checks Args and JsonObjectIndex. Args reads typed values by key from a command's JSON argument
 * text. Each failure names the key and the command, followed by the reason. JsonObjectIndex checks
 * that a text is one well-formed JSON object and finds the raw text of a member's value. Markers
 * that stand for byte arrays sent with the call read as those arrays, except to bytes().
 */
#include "tl/fw/args.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tl::fw {
namespace {

// The error for an absent required key: the usual prefix naming key and command, then a message
// naming both again.
constexpr const char* kMissingSavedAt =
    "invalid args `savedAt` for command `autosave_put`: command autosave_put missing required key "
    "savedAt";

TEST(Args, ReadsEachTypeOrExplainsTheMismatch) {
  struct Row {
    const char* text;
    const char* kind;  // which reader
    const char* key;
    bool ok;
    const char* expect;  // value text on success; error prefix or full text on failure
  };
  // Integers must be plain JSON integers within the reader's range. 1.5 and 1e3 are refused as the
  // wrong type, while -1, 2^64 and 65536 for u16 are refused as out-of-range values.
  const Row rows[] = {
      {R"({"savedAt": 17})", "u64", "savedAt", true, "17"},
      {R"({"savedAt": 18446744073709551615})", "u64", "savedAt", true, "18446744073709551615"},
      {R"({})", "u64", "savedAt", false, kMissingSavedAt},
      {R"({"savedAt": -1})", "u64", "savedAt", false,
       "invalid args `savedAt` for command `autosave_put`: invalid value"},
      {R"({"savedAt": 1.5})", "u64", "savedAt", false,
       "invalid args `savedAt` for command `autosave_put`: invalid type"},
      {R"({"savedAt": 1e3})", "u64", "savedAt", false,
       "invalid args `savedAt` for command `autosave_put`: invalid type"},
      {R"({"savedAt": "str"})", "u64", "savedAt", false,
       "invalid args `savedAt` for command `autosave_put`: invalid type"},
      {R"({"savedAt": 18446744073709551616})", "u64", "savedAt", false,  // one past the maximum
       "invalid args `savedAt` for command `autosave_put`: invalid value"},
      {R"({"port": 65535})", "u16", "port", true, "65535"},
      {R"({"port": 65536})", "u16", "port", false,
       "invalid args `port` for command `autosave_put`: invalid value"},
      {R"({"port": null})", "u16", "port", false,
       "invalid args `port` for command `autosave_put`: invalid type"},
      {R"({"key": "a\"b\u00e9"})", "string", "key", true, "a\"b\xc3\xa9"},
      {R"({"key": 5})", "string", "key", false,
       "invalid args `key` for command `autosave_put`: invalid type"},
      {R"({"body": null})", "string_or_null", "body", true, "<null>"},
      {R"({"id": 1})", "string_or_null", "body", true, "<null>"},  // left out counts as null
      {R"({"body": "x"})", "string_or_null", "body", true, "x"},
      {R"({"body": 3})", "string_or_null", "body", false,
       "invalid args `body` for command `autosave_put`: invalid type"},
      {R"({"k": "x", "extra": {"deep": [1, {"a": null}]}, "savedAt": 3})", "u64", "savedAt", true,
       "3"},  // unknown members are skipped
  };
  // Each row is sent to the reader its kind names, keeping either the value as text or the error.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Args args("autosave_put", row.text);
    std::string got;
    bool ok = false;
    std::string err;
    std::string kind = row.kind;
    if (kind == "u64") {
      auto r = args.u64(row.key);
      ok = r.ok();
      if (ok)
        got = std::to_string(*r);
      else
        err = r.error();
    } else if (kind == "u16") {
      auto r = args.u16(row.key);
      ok = r.ok();
      if (ok)
        got = std::to_string(*r);
      else
        err = r.error();
    } else if (kind == "string") {
      auto r = args.string(row.key);
      ok = r.ok();
      if (ok)
        got = *r;
      else
        err = r.error();
    } else if (kind == "string_or_null") {
      // An absent key and an explicit null both come back as an empty optional, shown here as
      // <null>; any other non-string is a type error.
      auto r = args.string_or_null(row.key);
      ok = r.ok();
      if (ok)
        got = r->value_or("<null>");
      else
        err = r.error();
    }
    // ok must match the row first, so a wrong outcome stops the row before its value or error is
    // compared.
    ASSERT_EQ(ok, row.ok) << err;
    if (ok) {
      EXPECT_EQ(got, row.expect);
    } else {
      // The error must start with the row's text, so rows may give only a prefix, as the -1 and
      // 1.5 rows do.
      EXPECT_EQ(err.rfind(row.expect, 0), 0u) << err;
    }
  }
}

TEST(Args, BoolMapAcceptsOnlyBooleans) {
  Args ok("sync_menu_check_state", R"({"checked": {"view.grid": true, "view.rulers": false}})");
  auto m = ok.bool_map("checked");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->size(), 2u);
  EXPECT_TRUE(m->at("view.grid"));
  EXPECT_FALSE(m->at("view.rulers"));

  // A number where a boolean belongs fails the whole map, with the key and command in the prefix.
  Args bad("sync_menu_check_state", R"({"checked": {"view.grid": 1}})");
  auto r = bad.bool_map("checked");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid args `checked` for command `sync_menu_check_state`: ", 0), 0u);
}

// A plain array the page had is, to every reader, that array; only bytes() reads it as it came.
TEST(Args, APlainArrayThatCameAsBytesReadsAsItsArray) {
  // Two arrays sent with the call; markers in the text refer to them by their positions 0 and 1.
  const ByteArgs sent = std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
      std::vector<std::vector<std::uint8_t>>{{0, 7, 255}, {1}});
  const std::string text = R"({"vembBytes":{"$tlPlain":0},"label":{"$tlPlain":1},)"
                           R"("checked":{"$tlPlain":1},"typed":{"$tlBytes":1}})";
  // With sent given, the $tlPlain 0 marker reads as [0,7,255] through bytes, json and raw alike.
  Args a("autosave_put", text, sent);
  auto bytes = a.bytes("vembBytes");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 7, 255}));
  EXPECT_EQ(a.json("vembBytes")->dump(), "[0,7,255]");
  EXPECT_EQ(a.raw("vembBytes").value(), "[0,7,255]");
  // Errors describe the array, as they would for its JSON.
  EXPECT_EQ(a.string("label").error(),
            "invalid args `label` for command `autosave_put`: invalid type: sequence, expected a "
            "string");
  // Position 1 is the array [1], so each reader reports a sequence where it expected a string, a
  // map or a u64.
  EXPECT_EQ(a.bool_map("checked").error(),
            "invalid args `checked` for command `autosave_put`: invalid type: sequence, expected a "
            "map");
  EXPECT_EQ(
      a.u64("label").error(),
      "invalid args `label` for command `autosave_put`: invalid type: sequence, expected u64");
  // A typed array stays the marker it was sent as.
  EXPECT_EQ(a.json("typed")->dump(), R"({"$tlBytes":1})");
  // Without the bytes, the marker is all there is.
  Args alone("autosave_put", text);
  // Without sent, raw returns the marker object's own text, and bytes fails because the position
  // points at nothing.
  EXPECT_EQ(alone.raw("vembBytes").value(), R"({"$tlPlain":0})");
  EXPECT_FALSE(alone.bytes("vembBytes").ok());
}

// The bad texts cover an empty text, a non-object top, an unclosed object, a missing value, a
// trailing comma, trailing characters, an unquoted key, a leading zero and an unknown escape.
TEST(JsonObjectIndex, RejectsMalformedTextAndKeepsTheLastDuplicate) {
  for (const char* bad : {"", "[]", "{", R"({"a":})", R"({"a":1,})", R"({"a":1} x)", R"({a:1})",
                          R"({"a":01})", R"({"a":"\x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(JsonObjectIndex::build(bad).well_formed());
  }
  // With a repeated key, find returns the raw text of the last value; values keep their inner
  // spacing, as "[ ]" shows.
  auto idx = JsonObjectIndex::build(R"( {"a": 1, "b": [ ], "a": "two"} )");
  ASSERT_TRUE(idx.well_formed());
  EXPECT_EQ(idx.find("a").value(), "\"two\"");
  EXPECT_EQ(idx.find("b").value(), "[ ]");
  EXPECT_FALSE(idx.find("c").has_value());
}

TEST(JsonObjectIndex, ScansLongIntegerArraysAsStrictlyAsAnyOtherValue) {
  struct Row {
    const char* array;
    bool well_formed;
  };
  const Row rows[] = {
      {"[0,10,255,7,1000000,3]", true}, {"[0,10,255,7,-1,3]", true},
      {"[0,10,255,7,1.5e3,3]", true},   {"[0,10,255, 7 ,\"x\",[1,2,3],3]", true},
      {"[0,10,255,7]", true},           {"[0,10,255,01,3]", false},  // leading zero
      {"[0,10,255,00]", false},         {"[0,10,255,,3]", false},
      {"[0,10,255,3,]", false},         {"[0,10,255,3", false},
      {"[0,10,255,3,", false},          {"[0,10,255,3}", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.array);
    // Each array sits between a key and a following member, so the scan must stop exactly at the
    // array's close to find the rest.
    const std::string text = std::string(R"({"b":)") + row.array + R"(,"k":"v"})";
    auto idx = JsonObjectIndex::build(text);
    EXPECT_EQ(idx.well_formed(), row.well_formed);
    if (row.well_formed) {
      // find returns the array's text byte for byte, spaces included.
      EXPECT_EQ(idx.find("b").value(), row.array);
    }
  }
}

}  // namespace
}  // namespace tl::fw
