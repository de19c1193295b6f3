#include <gtest/gtest.h>

#include "tl/fw/args.hpp"

namespace tl::fw {
namespace {

TEST(ByteArray, DecodesBothBridgeForms) {
  struct Row {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  const Row rows[] = {
      {"[]", {}},
      {"[ ]", {}},
      {"[0,1,255]", {0, 1, 255}},
      {"[ 10 , 20 ,\n30 ]", {10, 20, 30}},
      {R"({"$tlBytes": ""})", {}},
      {R"({"$tlBytes":"AAH/"})", {0, 1, 255}},
      {R"({"$tlBytes":"aGk="})", {'h', 'i'}},
      {R"({"$tlBytes":"aA=="})", {'h'}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = decode_byte_array(row.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, row.bytes);
  }
}

TEST(ByteArray, RefusesAnythingButIntegersFrom0To255) {
  for (const char* bad : {"",
                          "null",
                          "\"abc\"",
                          "[256]",
                          "[-1]",
                          "[1.5]",
                          "[1e2]",
                          "[01]",
                          "[1,]",
                          "[,1]",
                          "[1 2]",
                          "[1",
                          "[true]",
                          "[\"1\"]",
                          "[1000]",
                          "[1] x",
                          R"({"$tlBytes":"abc"})",
                          R"({"$tlBytes":"a=bc"})",
                          R"({"$tlBytes":"AAH/","x":1})",
                          R"({"0":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_byte_array(bad).ok());
  }
}

TEST(ByteArray, EncodeRoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  auto text = encode_byte_array(all.data(), all.size());
  EXPECT_EQ(text.substr(0, 8), "[0,1,2,3");
  EXPECT_EQ(text.back(), ']');
  auto back = decode_byte_array(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, all);
  EXPECT_EQ(encode_byte_array(nullptr, 0), "[]");
  std::uint8_t one = 7;
  EXPECT_EQ(encode_byte_array(&one, 1), "[7]");
}

}  // namespace
}  // namespace tl::fw
