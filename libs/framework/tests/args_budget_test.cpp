#include "tl/fw/args_budget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/fw/args.hpp"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define TL_HEAP_IN_USE 1
#endif

namespace tl::fw {
namespace {

constexpr std::size_t kMiB = 1 << 20;

// The members or elements of one shape, `n` of them, joined by commas.
using Repeat = std::function<std::string(std::size_t n)>;

Repeat repeat(const std::function<std::string(std::size_t i)>& one) {
  return [one](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) (i ? out += ',' : out) += one(i);
    return out;
  };
}

const Repeat kTinyMembers = repeat([](std::size_t i) { return '"' + std::to_string(i) + "\":0"; });
const Repeat kTrueMembers =
    repeat([](std::size_t i) { return '"' + std::to_string(i) + "\":true"; });
const Repeat kLongKeys =
    repeat([](std::size_t i) { return '"' + std::to_string(i) + std::string(40, 'k') + "\":0"; });
const Repeat kEmptyObjects = repeat([](std::size_t) { return std::string("{}"); });
const Repeat kEmptyArrays = repeat([](std::size_t) { return std::string("[]"); });
const Repeat kEmptyStrings = repeat([](std::size_t) { return std::string(R"("")"); });
const Repeat kLongStrings = repeat([](std::size_t) { return '"' + std::string(24, 's') + '"'; });
const Repeat kZeros = repeat([](std::size_t) { return std::string("0"); });

// What a reader made of the arguments, kept alive while its memory is measured; null with the
// error when it was refused.
using Held = std::shared_ptr<void>;
using Reader = std::function<Held(const Args&, std::string& error)>;

template <class T>
Held hold(Result<T> r, std::string& error) {
  if (!r) {
    error = r.error();
    return nullptr;
  }
  return std::make_shared<T>(std::move(r).value());
}

const Reader kJson = [](const Args& a, std::string& e) { return hold(a.json("v"), e); };

struct Shape {
  const char* name;
  std::string head;  // up to the repeated part
  Repeat body;
  std::string tail;
  Reader read;
  const char* key;  // the member the refusal names; null when it may be any
};

std::vector<Shape> shapes() {
  return {
      {"tiny members, as one value", R"({"v":{)", kTinyMembers, "}}", kJson, "v"},
      {"members with long keys, as one value", R"({"v":{)", kLongKeys, "}}", kJson, "v"},
      {"empty objects, as one value", R"({"v":[)", kEmptyObjects, "]}", kJson, "v"},
      {"empty arrays, as one value", R"({"v":[)", kEmptyArrays, "]}", kJson, "v"},
      {"empty strings, as one value", R"({"v":[)", kEmptyStrings, "]}", kJson, "v"},
      {"long strings, as one value", R"({"v":[)", kLongStrings, "]}", kJson, "v"},
      {"numbers, as one value", R"({"v":[)", kZeros, "]}", kJson, "v"},
      {"booleans, as a map", R"({"v":{)", kTrueMembers, "}}",
       [](const Args& a, std::string& e) { return hold(a.bool_map("v"), e); }, "v"},
      {"tiny members at the top", "{", kTinyMembers, R"(,"v":""})",
       [](const Args& a, std::string& e) { return hold(a.string("v"), e); }, nullptr},
  };
}

// Every reading of a call either holds no more than its allowance or is refused with the
// refusal's text, and for each shape the refusal comes before its text reaches 4 MiB.
TEST(ArgsBudget, EveryReaderStaysWithinTheAllowanceOrIsRefused) {
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::string error;
    for (std::size_t n = 64; error.empty(); n *= 2) {
      const std::string text = shape.head + shape.body(n) + shape.tail;
      ASSERT_LT(text.size(), 4 * kMiB) << "still read " << n;
      const ArgsBudget budget(text.size());
#ifdef TL_HEAP_IN_USE
      const std::size_t before = mallinfo2().uordblks;
#endif
      Args args("emit", text);
      Held held = shape.read(args, error);
#ifdef TL_HEAP_IN_USE
      EXPECT_LE(mallinfo2().uordblks - before, budget.allowance()) << n << " read";
#endif
      if (held) continue;
      const std::string reason = "` for command `emit`: " + budget.refusal();
      if (shape.key) {
        EXPECT_EQ(error, "invalid args `" + std::string(shape.key) + reason);
      } else {
        EXPECT_EQ(error.rfind("invalid args `", 0), 0u) << error;
        EXPECT_TRUE(error.ends_with(reason)) << error;
      }
    }
  }
}

TEST(ArgsBudget, AllowsThreeTimesTheCallAndNeverLessThanAMebibyte) {
  EXPECT_EQ(ArgsBudget(0).allowance(), kMiB);
  EXPECT_EQ(ArgsBudget(100).allowance(), kMiB);
  EXPECT_EQ(ArgsBudget(200 * kMiB).allowance(), 600 * kMiB);
  EXPECT_EQ(ArgsBudget(200 * kMiB).refusal(),
            "the call's arguments hold too many members and elements for their size: reading their "
            "200.0 MiB would take more than 600.0 MiB; send large data as bytes");
  ArgsBudget b(0);
  EXPECT_TRUE(b.charge(kMiB));
  EXPECT_FALSE(b.charge(1));
  EXPECT_FALSE(b.charge(0));  // spent stays spent
  EXPECT_TRUE(b.spent());
  ArgsBudget huge(SIZE_MAX / 2);
  EXPECT_EQ(huge.allowance(), SIZE_MAX);
  EXPECT_TRUE(huge.charge(SIZE_MAX - 1));
  EXPECT_FALSE(huge.charge(SIZE_MAX - 1));  // no wrap-around
}

// What a page that behaves sends is read as before: byte arrays of numbers of any size (they take a
// byte each), records, and bytes that came ahead of the call by bytes().
TEST(ArgsBudget, ByteArraysAndRecordsReadAsBefore) {
  const std::string text = R"({"key":"k","label":"l","savedAt":1,"sourceMode":"design",)"
                           R"("vembBytes":[)" +
                           kZeros(4 * kMiB) + "]}";
  Args put("autosave_put", text);
  auto bytes = put.bytes("vembBytes");
  ASSERT_TRUE(bytes.ok()) << bytes.error().substr(0, 300);
  EXPECT_EQ(bytes->size(), 4 * kMiB);
  EXPECT_EQ(put.string("label").value(), "l");

  Args record("plugin:dialog|open", R"({"options":{"title":"Open","multiple":false,"filters":[)"
                                    R"({"name":"Designs","extensions":["vemb","dst","pes"]}]}})");
  auto options = record.json("options");
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ((*options)["filters"][0]["extensions"].size(), 3u);

  const ByteArgs sent = std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
      std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(4 * kMiB, 7)});
  Args plain("autosave_put", R"({"vembBytes":{"$tlPlain":0}})", sent);
  EXPECT_EQ(plain.bytes("vembBytes")->size(), 4 * kMiB);
  // Written out as the JSON of its numbers for another reader, it would take many times its size.
  auto as_json = plain.json("vembBytes");
  ASSERT_FALSE(as_json.ok());
  EXPECT_NE(as_json.error().find("too many members and elements"), std::string::npos)
      << as_json.error();
}

}  // namespace
}  // namespace tl::fw
