/*
 * Checks the ASCII helpers against member lists written out here. Every byte 0 to 255 goes in
 * twice, once as a char, which is negative for bytes above 127 where char is signed, and once as
 * an unsigned char. A few code points past ASCII go in as well. The class tests, the hex value,
 * the case changes and the case-blind equality must all act on ASCII alone.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kinreaders {
namespace {

// Characters past ASCII that other definitions put in a class or give a case: a
// fullwidth digit, Latin-1's no-break space and "A" with a grave, NEL, a dotted capital
// I, and the values a signed char 0xB0 or 0xFF converts to.
constexpr char32_t kBeyondAscii[] = {U'\uFF10',
                                     U'\u00A0',
                                     U'\u00C0',
                                     U'\u0085',
                                     U'\u0130',
                                     static_cast<char32_t>(static_cast<char>(0xB0)),
                                     static_cast<char32_t>(static_cast<char>(0xFF))};

// Each predicate takes a char32_t. A signed char such as 0xB0 converts to a value near 2^32, which
// is not its byte value, so both conversions of every byte must give the same answer.
TEST(AsciiTest, EachClassHoldsExactlyItsCharacters) {
  static const struct {
    const char* name;
    bool (*is)(char32_t);
    std::string_view members;
  } kClasses[] = {
      {"digit", isAsciiDigit, "0123456789"},
      {"hex digit", isAsciiHexDigit, "0123456789abcdefABCDEF"},
      {"alphanumeric", isAsciiAlphanumeric,
       "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"white space", isAsciiWhiteSpace, " \t\n\v\f\r"},
      {"space or tab", isSpaceOrTab, " \t"},
  };
  for (const auto& c : kClasses) {
    for (int byte = 0; byte < 256; ++byte) {
      const char character = static_cast<char>(byte);
      // The member strings are plain literals and hold no NUL, so byte 0 is expected to be outside
      // every class.
      const bool member = c.members.find(character) != std::string_view::npos;
      EXPECT_EQ(member, c.is(character)) << c.name << ", byte " << byte;
      EXPECT_EQ(member, c.is(static_cast<unsigned char>(byte))) << c.name << ", byte " << byte;
    }
    for (const char32_t beyond : kBeyondAscii) {
      EXPECT_FALSE(c.is(beyond)) << c.name << ", U+" << std::hex << static_cast<long>(beyond);
    }
  }
}

// The expected value is the byte's index in kLower, else its index in kUpper, else -1. For 'B',
// kLower.find fails and kUpper.find gives 11.
TEST(AsciiTest, HexDigitValuesAreTheirPositionsInEitherCase) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    std::size_t expected = kLower.find(c);
    if (expected == std::string_view::npos) expected = kUpper.find(c);
    const int want = expected == std::string_view::npos ? -1 : static_cast<int>(expected);
    EXPECT_EQ(want, asciiHexDigitValue(c)) << "byte " << byte;
  }
  for (const char32_t beyond : kBeyondAscii) EXPECT_EQ(-1, asciiHexDigitValue(beyond));
}

// A byte found in kUpper must map to the letter at the same index of kLower. Any other byte must
// come back unchanged: 'Q' at index 16 gives 'q', and '@', the byte just below 'A', stays '@'.
TEST(AsciiTest, CaseChangesOnlyAsciiLetters) {
  constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const std::size_t lower_at = kLower.find(c);
    const std::size_t upper_at = kUpper.find(c);
    EXPECT_EQ(upper_at != std::string_view::npos ? kLower[upper_at] : c, toAsciiLower(c))
        << "byte " << byte;
    EXPECT_EQ(lower_at != std::string_view::npos ? kUpper[lower_at] : c, toAsciiUpper(c))
        << "byte " << byte;
  }
}

// The cases cover a length mismatch either way, a difference in the last byte only, and
// punctuation and Latin-1 pairs whose codes differ by 32 as letter cases do. Embedded NUL bytes
// are compared like any other byte rather than ending the text.
TEST(AsciiTest, EqualsIgnoringCaseFoldsOnlyAsciiLetters) {
  static const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } kCases[] = {
      {"", "", true},
      {"Transfer-Encoding", "transfer-encoding", true},
      {"chunked", "CHUNKED", true},
      {"chunked", "chunke", false},
      {"chunke", "chunked", false},
      {"chunked", "chunkee", false},
      // Pairs 32 apart that are not letters, and Latin-1 letters, stay apart.
      {"@[\\]^", "`{|}~", false},
      {"\xC4", "\xE4", false},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
      {std::string_view("a\0b", 3), std::string_view("A b", 3), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.equal, equalsIgnoringAsciiCase(c.a, c.b)) << "'" << c.a << "', '" << c.b << "'";
  }
}

}  // namespace
}  // namespace kinreaders
