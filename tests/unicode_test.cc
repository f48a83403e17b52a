/*
 * Tests the UTF-8 helpers: encoding with appendUtf8, strict decoding with decodeUtf8,
 * byte-tolerant decoding with decodeUtf8OrByte, Latin-1-style widening with
 * appendBytesAsCharacters, and lead-byte length lookup with utf8LengthAnnounced. The table
 * kEncodingCases is shared by the encode and decode tests, so both directions are checked against
 * the same byte strings. Decoding is always tested at a nonzero start position as well. On
 * failure, decodeUtf8 must leave both the position and the output character untouched.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kinreaders {
namespace {

using namespace std::string_view_literals;

struct EncodingCase {
  char32_t character;
  // A string_view so that "\0"sv keeps its NUL byte; a plain literal would have length zero.
  std::string_view utf8;
};

// The edges of each sequence length, plus a few everyday characters.
constexpr EncodingCase kEncodingCases[] = {
    {0x00, "\0"sv},
    {U'A', "A"},
    {0x7F, "\x7F"},
    {0x80, "\xC2\x80"},
    {0xE9, "\xC3\xA9"},
    {0x7FF, "\xDF\xBF"},
    {0x800, "\xE0\xA0\x80"},
    {0x20AC, "\xE2\x82\xAC"},
    {0xD7FF, "\xED\x9F\xBF"},
    {0xE000, "\xEE\x80\x80"},
    {0xFEFF, "\xEF\xBB\xBF"},
    {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(Utf8Test, AppendUtf8WritesTheShortestForm) {
  for (const EncodingCase& test : kEncodingCases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(test.character));
    // The leading "x" checks that appendUtf8 appends rather than overwrites.
    std::string out = "x";
    appendUtf8(out, test.character);
    std::string expected = "x";
    expected += test.utf8;
    EXPECT_EQ(out, expected);
  }
}

TEST(Utf8Test, DecodeUtf8ReadsOneCharacterAndAdvances) {
  for (const EncodingCase& test : kEncodingCases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(test.character));
    // Bytes on both sides check that decoding starts at pos. They also check that it stops right
    // after the character without taking the trailing "z".
    const std::string text = "ab" + std::string(test.utf8) + "z";
    std::size_t pos = 2;
    char32_t c = 0xABCD;
    ASSERT_TRUE(decodeUtf8(text, pos, c));
    EXPECT_EQ(c, test.character);
    EXPECT_EQ(pos, 2 + test.utf8.size());
  }
}

TEST(Utf8Test, EveryScalarValueRoundTrips) {
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates D800 to DFFF are not scalar values and have no UTF-8 form, so the loop jumps over
    // them.
    if (c == 0xD800) c = 0xE000;
    text.clear();
    appendUtf8(text, c);
    std::size_t pos = 0;
    char32_t decoded;
    ASSERT_TRUE(decodeUtf8(text, pos, decoded)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(decoded, c);
    ASSERT_EQ(pos, text.size());
  }
}

TEST(Utf8Test, DecodeUtf8RejectsMalformedSequences) {
  struct Case {
    const char* why;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"lone continuation byte", "\x80"},
      {"last continuation byte", "\xBF"},
      {"overlong NUL", "\xC0\x80"},
      {"overlong two-byte", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x9F\xBF"},
      {"overlong three-byte NUL", "\xE0\x80\x80"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"first high surrogate", "\xED\xA0\x80"},
      {"last low surrogate", "\xED\xBF\xBF"},
      {"above 10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"lead byte FF", "\xFF"},
      {"truncated two-byte", "\xC3"},
      {"truncated three-byte", "\xE2\x82"},
      {"truncated four-byte", "\xF0\x9F\x98"},
      {"ASCII instead of continuation", "\xC3("},
      {"lead byte instead of continuation", "\xE2\xC3\xA9"},
      {"bad last continuation", "\xF0\x9F\x98("},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    // With the prefix "ok", a failure at pos 2 must leave pos at 2, not at 0 or further on.
    for (const std::string_view prefix : {""sv, "ok"sv}) {
      const std::string text = std::string(prefix) + std::string(test.bytes);
      std::size_t pos = prefix.size();
      char32_t c = U'?';
      EXPECT_FALSE(decodeUtf8(text, pos, c));
      EXPECT_EQ(pos, prefix.size());
      EXPECT_EQ(c, U'?');
    }
  }
}

TEST(Utf8Test, DecodeUtf8FailsAtTheEnd) {
  std::size_t pos = 3;
  char32_t c;
  // A position equal to the text's size is the end, and decoding there fails without moving pos.
  EXPECT_FALSE(decodeUtf8("abc", pos, c));
  EXPECT_EQ(pos, 3u);
}

TEST(Utf8Test, AppendBytesAsCharactersTakesEachByteAsItsCode) {
  std::string out = "keep:";
  appendBytesAsCharacters(out, "A\0\x7F\x80\xC3\xFF"sv);
  // Each byte becomes the code point of its value. So 0x80 gives C2 80, 0xC3 gives C3 83 and 0xFF
  // gives C3 BF, while bytes below 0x80 are copied as they are.
  EXPECT_EQ(out, "keep:A\0\x7F\xC2\x80\xC3\x83\xC3\xBF"sv);
}

// Well-formed characters are read whole; any other byte is one character of its value,
// whatever comes after it.
TEST(Utf8Test, DecodeUtf8OrByteWalksAnyBytes) {
  static const struct {
    std::string_view bytes;
    std::u32string characters;
  } kCases[] = {
      {"", U""},
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC3", U"\u00C3"},
      {"\xC3(", U"\u00C3("},
      {"\x80\xBF", U"\u0080\u00BF"},
      {"\xC0\xAF", U"\u00C0\u00AF"},
      {"\xED\xA0\x80", U"\u00ED\u00A0\u0080"},
      {"\xE2\x82", U"\u00E2\u0082"},
      {"\xF5\x80\x80\x80", U"\u00F5\u0080\u0080\u0080"},
      {"\xFFok", U"\u00FFok"},
  };
  for (const auto& c : kCases) {
    std::u32string characters;
    // The loop ends only because every call moves pos forward by at least one byte. For example,
    // "\xC3(" yields U+00C3 and then '(' as a character of its own.
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      characters += decodeUtf8OrByte(c.bytes, pos);
    }
    EXPECT_EQ(c.characters, characters) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Utf8Test, LeadByteAnnouncesItsLength) {
  static const struct {
    unsigned char lead;
    std::size_t length;
  } kCases[] = {
      {0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
      {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF8, 4}, {0xFF, 4},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.length, utf8LengthAnnounced(c.lead)) << static_cast<unsigned>(c.lead);
  }
}

}  // namespace
}  // namespace kinreaders
