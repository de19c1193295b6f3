/*
 * Checks decode_byte_array and encode_byte_array, which convert byte arrays to and from the text
 * forms a call may carry. One form is a JSON array of integers 0 to 255; another is an object
 * whose single $tlBytes member is base64 text. A $tlBytes or $tlPlain member holding a number
 * instead picks, by position, one of the arrays sent with the call. plain_array_position reads
 * that position from a $tlPlain marker only. Decoding refuses everything else, naming the first
 * bad element of an array.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tl/fw/args.hpp"

namespace tl::fw {
namespace {

TEST(ByteArray, DecodesBothBridgeForms) {
  struct Row {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  // Arrays may contain white space, and base64 texts are listed with their bytes, with no, one and
  // two padding characters.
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
  // Refused here: non-arrays, values over 255, negative, fractional, exponent or leading-zero
  // numbers, and stray, missing or trailing commas. Also refused are unclosed arrays, text after
  // the close, non-numbers, bad base64, a member beside $tlBytes, and an object without a marker.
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

// Arrays long enough for the fast path, with the fault at each place it can be found.
TEST(ByteArray, ReportsTheFirstBadElementWhereverItStands) {
  struct Row {
    const char* text;
    const char* error;
  };
  // Each fault sits at index 4 or later. An integer over 255 is an invalid value, while any other
  // bad element is an invalid type. A trailing comma before the close counts as a missing element
  // at index 8. A bad separator or a missing close gives malformed sequence, and a trailing comma
  // with no close gives unterminated.
  const Row rows[] = {
      {"[1,22,255,0,01,9,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,256,9,9,9]", "invalid value: element at index 4 out of range, expected u8"},
      {"[1,22,255,0,999,9,9,9]", "invalid value: element at index 4 out of range, expected u8"},
      {"[1,22,255,0,1000,9,9,9]", "invalid value: element at index 4 out of range, expected u8"},
      {"[1,22,255,0,1.5,9,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,2e1,9,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,-3,9,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,,9,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,null,9,9]", "invalid type: non-integer element at index 4, expected u8"},
      {"[1,22,255,0,9;9,9,9]", "invalid type: malformed sequence, expected bytes"},
      {"[1,22,255,0,9,9,9,9,]", "invalid type: non-integer element at index 8, expected u8"},
      {"[1,22,255,0,9,9,9,9", "invalid type: malformed sequence, expected bytes"},
      {"[1,22,255,0,9,9,9,9,", "invalid length: unterminated sequence, expected bytes"},
      {"[1,22,255,0,9,9,9,9]]", "invalid type: trailing characters, expected bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = decode_byte_array(row.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.error);
  }
}

TEST(ByteArray, DecodesEveryNumberFormAtEveryDistanceFromTheEnd) {
  // Each value in every position of arrays up to 12 long, with and without white space, so that
  // elements are read by the fast path and by the careful one.
  for (int v : {0, 7, 10, 99, 100, 199, 200, 249, 250, 255}) {
    for (std::size_t n = 1; n <= 12; ++n) {
      for (std::size_t at = 0; at < n; ++at) {
        // Every element is 5 except the one at `at`, so a misread value shows up as a mismatch at
        // that exact place. With 10 values and arrays of 1 to 12, each position is tried: 780
        // arrays, each in two texts.
        std::vector<std::uint8_t> want(n, 5);
        want[at] = static_cast<std::uint8_t>(v);
        // tight is the encoder's own form; loose puts a space after the opening bracket and " ,\n"
        // or " ]" after each element.
        std::string tight = encode_byte_array(want.data(), want.size());
        std::string loose = "[ ";
        for (std::size_t i = 0; i < n; ++i)
          loose += std::to_string(want[i]) + (i + 1 < n ? " ,\n" : " ]");
        for (const auto& text : {tight, loose}) {
          SCOPED_TRACE(text);
          auto r = decode_byte_array(text);
          ASSERT_TRUE(r.ok()) << r.error();
          EXPECT_EQ(*r, want);
        }
      }
    }
  }
}

TEST(ByteArray, CompactFormChecksEveryCharacterAndThePadding) {
  struct Row {
    const char* base64;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  // The accepted rows decode to 10, 11 and 12 bytes, needing two, one and no padding characters.
  // The refused rows cover a character outside the alphabet, a NUL, padding before the end or too
  // much of it, a length that is not a multiple of four, and the URL-safe characters.
  const Row rows[] = {
      {"AAECAwQFBgcICQ==", std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"AAECAwQFBgcICQo=", std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"AAECAwQFBgcICQoL", std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"+/+/", std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}},
      {"AAECAwQF*gcICQoL", std::nullopt},  // outside the alphabet, mid-text
      {"AAECAwQFBgcICQo\u0000", std::nullopt},
      {"AAECAwQFBgcI=QoL", std::nullopt},  // padding only at the end
      {"AAECAwQFBgcICQ=A", std::nullopt},
      {"AAECAwQFBgcIC===", std::nullopt},
      {"AAECAwQFBgcICQ", std::nullopt},   // bad length
      {"AAECAwQFBgcI-_8", std::nullopt},  // the URL alphabet is not ours
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.base64);
    // Each base64 text is placed as the $tlBytes member of an object before decoding.
    auto r = decode_byte_array(std::string(R"({"$tlBytes":")") + row.base64 + "\"}");
    ASSERT_EQ(r.ok(), row.bytes.has_value()) << (r.ok() ? "" : r.error());
    if (row.bytes) {
      EXPECT_EQ(*r, *row.bytes);
    }
  }
}

TEST(ByteArray, ReadsTheBytesSentAheadByTheirPosition) {
  // Three arrays sent with the call, at positions 0, 1 and 2, the middle one empty.
  const ByteArgs sent = std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
      std::vector<std::vector<std::uint8_t>>{{1, 2}, {}, {9}});
  struct Row {
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;  // null: read as no byte array
  };
  // A marker resolves only from a number within the sent arrays and must be the object's single
  // member; a text value, a negative number, ten digits or two markers are refused.
  const Row rows[] = {
      {R"({"$tlBytes":0})", std::vector<std::uint8_t>{1, 2}},
      {R"({ "$tlBytes" : 2 })", std::vector<std::uint8_t>{9}},
      {R"({"$tlPlain":1})", std::vector<std::uint8_t>{}},  // a plain array on the page
      {R"({"$tlPlain": 0 })", std::vector<std::uint8_t>{1, 2}},
      {R"({"$tlPlain":3})", std::nullopt},        // not sent
      {R"({"$tlPlain":"AAH/"})", std::nullopt},   // only by position
      {R"({"$tlPlain":0,"x":1})", std::nullopt},  // nothing else in the object
      {R"({"$tlPlain":-1})", std::nullopt},
      {R"({"$tlPlain":1234567890})", std::nullopt},  // ten digits: no position of ours
      {R"({"$tlBytes":0,"$tlPlain":1})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = decode_byte_array(row.text, sent);
    ASSERT_EQ(r.ok(), row.bytes.has_value()) << (r.ok() ? "" : r.error());
    if (row.bytes) EXPECT_EQ(*r, *row.bytes);
  }
  // A position past the sent arrays is refused with an error that names the position.
  EXPECT_EQ(decode_byte_array(R"({"$tlPlain":3})", sent).error(),
            "invalid value: byte argument 3 was not sent with the call");
  // plain_array_position reads only $tlPlain markers, allowing spaces; a $tlBytes marker or a
  // literal array yields nothing.
  EXPECT_EQ(plain_array_position(R"({"$tlPlain": 12})"), 12u);
  EXPECT_EQ(plain_array_position(R"({"$tlBytes":12})"), std::nullopt);
  EXPECT_EQ(plain_array_position("[1,2]"), std::nullopt);
}

TEST(ByteArray, EncodeRoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // The encoder writes the tight form with no spaces; all 256 byte values decode back unchanged,
  // and zero bytes encode as [].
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
