/*
 * Tests the code-page conversions through their public calls: decodeText and encodeText between
 * page bytes and UTF-8, decodeArgument, isAsciiInPage, maxEncodedBytesPerByteCharacter and
 * codePageForCharsetName. Single-byte pages run in a parameterized suite against hand-written
 * lists of undefined bytes. Newline handling runs over single-byte, UTF-8 and wide pages, with
 * each test character spelled in the page's own bytes. Long and random inputs check that
 * multi-byte scanning matches a byte-by-byte result, and pages with no table of their own must act
 * as Latin-1.
 */
#include "base/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace kinreaders {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The UTF-8 spelling of one code point, used as the expected side of comparisons. Given a byte
// value, it names the character of that code.
std::string utf8(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

// A byte of 0 gives a one-byte string holding NUL, not an empty string.
std::string byteString(unsigned byte) { return std::string(1, static_cast<char>(byte)); }

// A failed decode is reported with its page through a non-fatal expectation, and the test still
// goes on to compare whatever text was produced.
std::string decoded(CodePage page, std::string_view bytes) {
  std::string text;
  EXPECT_TRUE(decodeText(page, bytes, text)) << "page " << page;
  return text;
}

// Starts from an empty string because encodeText appends to its output, as EncodeTextAppends
// shows.
std::string encoded(CodePage page, std::string_view text) {
  std::string out;
  EXPECT_TRUE(encodeText(page, text, out)) << "page " << page;
  return out;
}

// ---------------------------------------------------------------------------------------
// Single-byte pages

struct SingleBytePage {
  CodePage page;
  // Written out here rather than read from the program's tables, so that a table that
  // defines too much or too little shows up.
  std::vector<unsigned> undefined_bytes;
  // Bytes that decode to a character some lower byte also decodes to: that lower byte
  // encodes it.
  std::map<unsigned, unsigned> encoded_as_other_byte;
};

// One row per single-byte page the suite covers. An empty undefined list means all 256 bytes must
// decode; an empty map means every character encodes back to the byte it came from.
const SingleBytePage kSingleBytePages[] = {
    {37, {}, {}},
    {437, {}, {}},
    {500, {}, {}},
    {737, {}, {}},
    {775, {}, {}},
    {850, {}, {}},
    {852, {}, {}},
    {855, {}, {}},
    {857, {0xD5, 0xE7, 0xF2}, {}},
    {860, {}, {}},
    {861, {}, {}},
    {862, {}, {}},
    {863, {}, {}},
    {864, {0x9B, 0x9C, 0x9F, 0xA6, 0xA7, 0xFF}, {}},
    {865, {}, {}},
    {866, {}, {}},
    {869, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x93, 0x94}, {}},
    {874,
     {0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
      0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
      0x9F, 0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF},
     {}},
    // Several bytes of this page stand for SUB (U+001A); its EBCDIC code 0x3F writes it.
    {875, {}, {{0xDC, 0x3F}, {0xE1, 0x3F}, {0xEC, 0x3F}, {0xED, 0x3F}, {0xFC, 0x3F}, {0xFD, 0x3F}}},
    {1026, {}, {}},
    {1250, {0x81, 0x83, 0x88, 0x90, 0x98}, {}},
    {1251, {0x98}, {}},
    {1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, {}},
    {1253,
     {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA,
      0xD2, 0xFF},
     {}},
    {1254, {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}, {}},
    {1255,
     {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
      0xCA, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF},
     {}},
    {1256, {}, {}},
    {1257, {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}, {}},
    {1258, {0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E}, {}},
};

// Names the page in failure messages instead of dumping the struct's bytes.
void PrintTo(const SingleBytePage& page, std::ostream* os) { *os << "page " << page.page; }

// Gives each TEST_P the current row's page and a linear lookup in its short undefined-byte list.
class CodePageSingleByteTest : public testing::TestWithParam<SingleBytePage> {
 protected:
  CodePage page() const { return GetParam().page; }

  bool isUndefined(unsigned byte) const {
    const auto& undefined = GetParam().undefined_bytes;
    return std::find(undefined.begin(), undefined.end(), byte) != undefined.end();
  }
};

// For each defined byte, the decoded text must be exactly one UTF-8 character. Encoding that text
// must give back the byte, or the lower byte the row lists for it.
TEST_P(CodePageSingleByteTest, EveryDefinedByteDecodesToOneCharacterAndEncodesBack) {
  // The CR and LF of EBCDIC pages are not at their ASCII codes.
  const std::string carriage_return = encoded(page(), "\r");
  // The CR LF expectation below is built from this single byte, so a page that wrote CR in more
  // than one byte would make those checks meaningless.
  ASSERT_EQ(carriage_return.size(), 1u);
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (isUndefined(byte)) continue;
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    std::string text;
    ASSERT_TRUE(decodeText(page(), byteString(byte), text));
    std::size_t pos = 0;
    char32_t c;
    ASSERT_TRUE(decodeUtf8(text, pos, c));
    EXPECT_EQ(pos, text.size()) << "more than one character";

    std::string expected = byteString(byte);
    const auto other = GetParam().encoded_as_other_byte.find(byte);
    if (other != GetParam().encoded_as_other_byte.end()) expected = byteString(other->second);
    // Example: on page 37, byte 0x25 decodes to LF, as KnownMappings lists, so its expected
    // encoding is the CR byte 0x0D followed by 0x25.
    if (c == U'\n') expected = carriage_return + expected;
    EXPECT_EQ(encoded(page(), text), expected);
  }
}

// The expected text is the concatenation of each byte decoded alone. Three rounds give several
// hundred bytes and join the last defined byte of one round to the first of the next.
TEST_P(CodePageSingleByteTest, AllDefinedBytesTogetherDecodeAsEachAlone) {
  // Runs of ASCII and non-ASCII bytes together take other paths than single bytes.
  std::string bytes;
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      if (isUndefined(byte)) continue;
      bytes += byteString(byte);
      expected += decoded(page(), byteString(byte));
    }
  }
  EXPECT_EQ(decoded(page(), bytes), expected);
}

// With 37 padding bytes the undefined byte sits at offset 37, a multiple of neither 8 nor 16. One
// more byte follows it, so it is neither on a word boundary nor last.
TEST_P(CodePageSingleByteTest, UndefinedBytesAreRejected) {
  for (const unsigned byte : GetParam().undefined_bytes) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    std::string text;
    EXPECT_FALSE(decodeText(page(), byteString(byte), text));
    // Also after a run long enough for the word-at-a-time scan.
    const std::string padded = std::string(37, '\x41') + byteString(byte) + "\x41";
    EXPECT_FALSE(decodeText(page(), padded, text));
    // Arguments are never rejected: the byte stands for the character of its code.
    EXPECT_EQ(decodeArgument(page(), byteString(byte)), utf8(byte));
  }
}

// Collects every character the page decodes to. encodeText must then succeed for exactly those
// code points below U+3000, and LF counts among them even though it is written as two bytes.
TEST_P(CodePageSingleByteTest, OnlyCharactersOfThePageCanBeEncoded) {
  std::set<char32_t> in_page;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (isUndefined(byte)) continue;
    std::string text = decoded(page(), byteString(byte));
    std::size_t pos = 0;
    char32_t c;
    ASSERT_TRUE(decodeUtf8(text, pos, c));
    in_page.insert(c);
  }
  std::string out;
  for (char32_t c = 0; c < 0x3000; ++c) {
    if (c == 0xD800) c = 0xE000;
    out.clear();
    EXPECT_EQ(encodeText(page(), utf8(c), out), in_page.count(c) == 1)
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // Characters beyond the page's set must fail even after the encodable "ok", so a failure past
  // the first character is still reported.
  for (const char32_t c : {U'\u4E2D', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    out.clear();
    EXPECT_FALSE(encodeText(page(), "ok" + utf8(c), out));
  }
}

// Learns the page's LF byte as the second byte of an encoded "\n". Decoding must then join only a
// CR directly followed by that byte: a CR before a letter, at the end, or after an LF stays as it
// is.
TEST_P(CodePageSingleByteTest, LineFeedIsWrittenAndReadAsCrLf) {
  const std::string a = encoded(page(), "a");
  const std::string carriage_return = encoded(page(), "\r");
  const std::string line_feed_alone = encoded(page(), "\n");
  ASSERT_EQ(line_feed_alone.size(), 2u);
  ASSERT_EQ(line_feed_alone.substr(0, 1), carriage_return);
  const std::string line_feed = line_feed_alone.substr(1);

  EXPECT_EQ(encoded(page(), "a\na"), a + carriage_return + line_feed + a);
  EXPECT_EQ(decoded(page(), a + carriage_return + line_feed + a), "a\na");
  EXPECT_EQ(decoded(page(), a + carriage_return + a), "a\ra");
  EXPECT_EQ(decoded(page(), a + carriage_return), "a\r");
  // CR CR LF: the first CR has no LF right after it and is kept, and the pair after it becomes LF,
  // giving "\r\n".
  EXPECT_EQ(decoded(page(), carriage_return + carriage_return + line_feed), "\r\n");
  EXPECT_EQ(decoded(page(), line_feed + carriage_return), "\n\r");
}

// Names each instance "Cp" and the page number, such as Cp1252, so that failures and test filters
// show the page.
std::string pageName(const testing::TestParamInfo<SingleBytePage>& info) {
  return "Cp" + std::to_string(info.param.page);
}

INSTANTIATE_TEST_SUITE_P(AllPages, CodePageSingleByteTest, testing::ValuesIn(kSingleBytePages),
                         pageName);

// One known byte per page is decoded and, except for LF, encoded back to the same byte. LF is left
// out of the encoding check because it is written as CR LF.
TEST(CodePageTablesTest, KnownMappings) {
  struct Case {
    CodePage page;
    unsigned byte;
    char32_t character;
  };
  constexpr Case kCases[] = {
      {37, 0xC1, U'A'},     {37, 0x25, U'\n'},    {37, 0x0D, U'\r'},    {37, 0x5F, 0x00AC},
      {500, 0x4A, U'['},    {500, 0x5F, U'^'},    {875, 0xC1, U'A'},    {1026, 0x48, U'{'},
      {437, 0x80, 0x00C7},  {737, 0x80, 0x0391},  {775, 0x80, 0x0106},  {850, 0x9B, 0x00F8},
      {852, 0xA5, 0x0105},  {855, 0x80, 0x0452},  {857, 0x8D, 0x0131},  {860, 0x84, 0x00E3},
      {861, 0x8B, 0x00D0},  {862, 0x80, 0x05D0},  {863, 0x84, 0x00C2},  {864, 0x25, 0x066A},
      {865, 0x9D, 0x00D8},  {866, 0x80, 0x0410},  {869, 0x86, 0x0386},  {874, 0x80, 0x20AC},
      {874, 0xA1, 0x0E01},  {1250, 0x8A, 0x0160}, {1251, 0xC0, 0x0410}, {1252, 0x80, 0x20AC},
      {1253, 0xC1, 0x0391}, {1254, 0xD0, 0x011E}, {1255, 0xE0, 0x05D0}, {1256, 0xC7, 0x0627},
      {1257, 0xC0, 0x0104}, {1258, 0xC3, 0x0102},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << test.page << " byte 0x" << std::hex << test.byte);
    EXPECT_EQ(decoded(test.page, byteString(test.byte)), utf8(test.character));
    if (test.character != U'\n') {
      EXPECT_EQ(encoded(test.page, utf8(test.character)), byteString(test.byte));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Newlines in every kind of page

struct NewlinePage {
  CodePage page;
  // How the page writes the few characters the cases below use.
  std::map<char, std::string> bytes_of;
};

// The same newline cases run on UTF-8, Latin-1, page 1252, page 37 and the four wide pages. The
// "s" suffix keeps embedded NUL bytes that a plain literal would cut off.
const NewlinePage kNewlinePages[] = {
    {kUtf8CodePage, {{'a', "a"}, {'b', "b"}, {'\r', "\r"}, {'\n', "\n"}}},
    {kLatin1CodePage, {{'a', "a"}, {'b', "b"}, {'\r', "\r"}, {'\n', "\n"}}},
    {1252, {{'a', "a"}, {'b', "b"}, {'\r', "\r"}, {'\n', "\n"}}},
    {37, {{'a', "\x81"}, {'b', "\x82"}, {'\r', "\x0D"}, {'\n', "\x25"}}},
    {1200, {{'a', "a\0"s}, {'b', "b\0"s}, {'\r', "\r\0"s}, {'\n', "\n\0"s}}},
    {1201, {{'a', "\0a"s}, {'b', "\0b"s}, {'\r', "\0\r"s}, {'\n', "\0\n"s}}},
    {12000, {{'a', "a\0\0\0"s}, {'b', "b\0\0\0"s}, {'\r', "\r\0\0\0"s}, {'\n', "\n\0\0\0"s}}},
    {12001, {{'a', "\0\0\0a"s}, {'b', "\0\0\0b"s}, {'\r', "\0\0\0\r"s}, {'\n', "\0\0\0\n"s}}},
};

// at() throws for any character missing from bytes_of, so the cases may use only a, b, CR and LF.
std::string inPage(const NewlinePage& page, std::string_view text) {
  std::string out;
  for (const char c : text) out += page.bytes_of.at(c);
  return out;
}

// Every case runs on every newline page. In "a\r\rb\r\n\r" only the CR directly before the LF is
// dropped, giving "a\r\rb\n\r".
TEST(CodePageNewlineTest, DecodingJoinsCrLfAndKeepsOtherCarriageReturns) {
  struct Case {
    std::string_view in_file;
    std::string_view text;
  };
  constexpr Case kCases[] = {
      {"", ""},           {"a\r\nb", "a\nb"}, {"a\r\n", "a\n"}, {"\r\n\r\n", "\n\n"},
      {"a\nb", "a\nb"},   {"a\rb", "a\rb"},   {"a\r", "a\r"},   {"\r", "\r"},
      {"\r\r\n", "\r\n"}, {"\r\r", "\r\r"},   {"\n\r", "\n\r"}, {"a\r\rb\r\n\r", "a\r\rb\n\r"},
  };
  for (const NewlinePage& page : kNewlinePages) {
    for (const Case& test : kCases) {
      SCOPED_TRACE(testing::Message() << "page " << page.page << " case "
                                      << testing::PrintToString(std::string(test.in_file)));
      EXPECT_EQ(decoded(page.page, inPage(page, test.in_file)), test.text);
    }
  }
}

// Each case is checked both ways. "a\r\nb" encodes to "a\r\r\nb" because only the LF gains a CR,
// and decoding that result must give back the original text.
TEST(CodePageNewlineTest, EncodingWritesEachLineFeedAsCrLf) {
  struct Case {
    std::string_view text;
    std::string_view in_file;
  };
  constexpr Case kCases[] = {
      {"", ""},         {"a\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"},
      {"a\rb", "a\rb"}, {"a\r", "a\r"},     {"a\r\nb", "a\r\r\nb"},
  };
  for (const NewlinePage& page : kNewlinePages) {
    for (const Case& test : kCases) {
      SCOPED_TRACE(testing::Message() << "page " << page.page << " case "
                                      << testing::PrintToString(std::string(test.text)));
      EXPECT_EQ(encoded(page.page, test.text), inPage(page, test.in_file));
      EXPECT_EQ(decoded(page.page, inPage(page, test.in_file)), test.text);
    }
  }
}

// Every CR LF joined, nothing else touched: what decodeText does to text whose bytes are
// already the right characters.
std::string joinCrLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Offsets run from 0 to 39. At 39, replace puts CR at the end and LF past it, and resize(40) cuts
// the LF, so the last pass tests a lone final CR.
TEST(CodePageNewlineTest, CrLfIsFoundAtEveryPositionOfLongRuns) {
  // The fast paths look at several bytes at once; a pair or a lone CR may sit in any
  // lane, or straddle two words.
  for (const CodePage page : {kUtf8CodePage, kLatin1CodePage, CodePage{1251}}) {
    for (std::size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << "page " << page << " at " << at);
      std::string bytes(40, 'x');
      bytes.replace(at, 2, "\r\n");
      bytes.resize(40);
      EXPECT_EQ(decoded(page, bytes), joinCrLf(bytes));
      bytes = std::string(40, 'x');
      bytes[at] = '\r';
      EXPECT_EQ(decoded(page, bytes), bytes);
    }
  }
}

// Two hundred rounds of 300 random draws each, from a fixed seed so every run gets the same input.
// UTF-8 pieces are checked against joinCrLf. Arbitrary bytes, with a CR LF pair after every
// seventh, are checked as Latin-1 and as page 1251.
TEST(CodePageNewlineTest, RandomTextMatchesAByteByByteDecoding) {
  std::mt19937 random(20240229);
  // ASCII, CR and LF, and two- to four-byte characters, so that runs of every length meet.
  const std::string_view pieces[] = {"a",    "b",        "\r",           "\n",
                                     "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::string text;
  for (int round = 0; round < 200; ++round) {
    std::string utf8_bytes;
    std::string single_bytes;
    for (int i = 0; i < 300; ++i) {
      utf8_bytes += pieces[pick(random)];
      single_bytes += static_cast<char>(any_byte(random));
      if (i % 7 == 0) single_bytes += "\r\n";
    }
    ASSERT_TRUE(decodeText(kUtf8CodePage, utf8_bytes, text));
    EXPECT_EQ(text, joinCrLf(utf8_bytes));

    std::string latin1_expected;
    // Latin-1 makes each byte the character of its own code, so the expected text is the joined
    // bytes widened one by one.
    appendBytesAsCharacters(latin1_expected, joinCrLf(single_bytes));
    ASSERT_TRUE(decodeText(kLatin1CodePage, single_bytes, text));
    EXPECT_EQ(text, latin1_expected);

    // Page 1251 defines every byte but 0x98.
    std::replace(single_bytes.begin(), single_bytes.end(), '\x98', 'z');
    std::string cyrillic_expected;
    // Decodes each byte of the joined bytes alone. A CR that survives joinCrLf has no LF after it,
    // so it decodes to CR whether alone or in the run.
    for (const char byte : joinCrLf(single_bytes)) cyrillic_expected += decoded(1251, {&byte, 1});
    ASSERT_TRUE(decodeText(1251, single_bytes, text));
    EXPECT_EQ(text, cyrillic_expected);
  }
}

// ---------------------------------------------------------------------------------------
// UTF-8, UTF-16 and UTF-32

TEST(CodePageUtf8Test, InvalidBytesAreRejected) {
  struct Case {
    const char* why;
    std::string_view bytes;
  };
  // Each case holds one malformation that strict UTF-8 decoding must reject, including a two-byte
  // lead cut short by CR LF, so newline handling must not hide the broken sequence.
  constexpr Case kCases[] = {
      {"overlong slash", "a\xC0\xAF"},         {"overlong three-byte", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},           {"above 10FFFF", "\xF4\x90\x80\x80"},
      {"truncated at the end", "abc\xE2\x82"}, {"truncated before ASCII", "\xE2\x82z"},
      {"lone continuation", "\x80"},           {"byte FF", "\xFF"},
      {"truncated before CR LF", "\xC3\r\n"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.why);
    std::string text;
    EXPECT_FALSE(decodeText(kUtf8CodePage, test.bytes, text));
  }
}

// A lone 0xFF goes at every offset of a 40-byte ASCII run, so it is met in every lane of a word
// and in the tail.
TEST(CodePageUtf8Test, InvalidByteIsFoundAtEveryPosition) {
  for (std::size_t at = 0; at < 40; ++at) {
    std::string bytes(40, 'x');
    bytes[at] = '\xFF';
    std::string text;
    EXPECT_FALSE(decodeText(kUtf8CodePage, bytes, text)) << "at " << at;
  }
}

// A leading byte order mark is kept as an ordinary character in both directions, as are characters
// of two, three and four bytes.
TEST(CodePageUtf8Test, ValidTextIsKeptAndAByteOrderMarkIsACharacter) {
  const std::string text = "\xEF\xBB\xBFw\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  EXPECT_EQ(decoded(kUtf8CodePage, text), text);
  EXPECT_EQ(encoded(kUtf8CodePage, text), text);
}

// encodeText rejects input that is not valid UTF-8 whatever the target page, UTF-8 or Latin-1,
// including a lead byte with no continuation at the end.
TEST(CodePageUtf8Test, EncodingRejectsMalformedText) {
  std::string out;
  EXPECT_FALSE(encodeText(kUtf8CodePage, "a\xFF", out));
  out.clear();
  EXPECT_FALSE(encodeText(kLatin1CodePage, "a\xC3", out));
}

// Each case is checked both ways, which fixes the unit layout. Pages 1200 and 12000 put the low
// byte first, while 1201 and 12001 put the high byte first. Four-byte UTF-8 characters take two
// 16-bit units, and LF becomes CR LF in whole units.
TEST(CodePageWideTest, CharactersAreWrittenInTheirUnits) {
  struct Case {
    CodePage page;
    std::string_view text;
    std::string_view bytes;
  };
  const Case kCases[] = {
      {1200, "A", "A\0"sv},
      {1200, "\xC3\xA9", "\xE9\0"sv},
      {1200, "\xE2\x82\xAC", "\xAC\x20"sv},
      {1200, "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"sv},
      {1200, "\xF4\x8F\xBF\xBF", "\xFF\xDB\xFF\xDF"sv},
      {1200, "\xEF\xBB\xBF", "\xFF\xFE"sv},
      {1200, "a\n", "a\0\r\0\n\0"sv},
      {1201, "A", "\0A"sv},
      {1201, "\xE2\x82\xAC", "\x20\xAC"sv},
      {1201, "\xF0\x9F\x98\x80", "\xD8\x3D\xDE\x00"sv},
      {1201, "\xEF\xBB\xBF", "\xFE\xFF"sv},
      {1201, "a\n", "\0a\0\r\0\n"sv},
      {12000, "A", "A\0\0\0"sv},
      {12000, "\xE2\x82\xAC", "\xAC\x20\0\0"sv},
      {12000, "\xF0\x9F\x98\x80", "\x00\xF6\x01\x00"sv},
      {12000, "\xF4\x8F\xBF\xBF", "\xFF\xFF\x10\x00"sv},
      {12000, "\n", "\r\0\0\0\n\0\0\0"sv},
      {12001, "A", "\0\0\0A"sv},
      {12001, "\xF0\x9F\x98\x80", "\x00\x01\xF6\x00"sv},
      {12001, "\xEF\xBB\xBF", "\0\0\xFE\xFF"sv},
      {12001, "\n", "\0\0\0\r\0\0\0\n"sv},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << test.page << " text "
                                    << testing::PrintToString(std::string(test.text)));
    EXPECT_EQ(encoded(test.page, test.text), test.bytes);
    EXPECT_EQ(decoded(test.page, test.bytes), test.text);
  }
}

TEST(CodePageWideTest, MalformedUnitsAreRejected) {
  struct Case {
    CodePage page;
    const char* why;
    std::string_view bytes;
  };
  // Rejections cover byte counts that are not a whole number of units, unpaired or doubled
  // surrogates, 32-bit values past the Unicode range, and surrogate values written as 32-bit
  // units.
  const Case kCases[] = {
      {1200, "odd byte count", "A\0B"sv},
      {1201, "single byte", "A"sv},
      {1200, "high surrogate at the end", "A\0\x3D\xD8"sv},
      {1200, "high surrogate before a character",
       "\x3D\xD8"
       "A\0"sv},
      {1200, "two high surrogates", "\x3D\xD8\x3D\xD8"sv},
      {1200, "low surrogate alone", "\x00\xDE"sv},
      {1201, "low surrogate alone", "\xDE\x00"sv},
      {12000, "three bytes", "A\0\0"sv},
      {12001, "five bytes", "\0\0\0AB"sv},
      {12000, "above 10FFFF", "\0\0\x11\0"sv},
      {12001, "above 10FFFF", "\x80\0\0\0"sv},
      {12000, "surrogate", "\x00\xD8\0\0"sv},
      {12001, "surrogate", "\0\0\xDF\xFF"sv},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << test.page << ": " << test.why);
    std::string text;
    EXPECT_FALSE(decodeText(test.page, test.bytes, text));
  }
}

// ---------------------------------------------------------------------------------------
// Every other page is ISO 8859-1

TEST(CodePageLatin1Test, UnlistedPagesMapByteToCharacter) {
  // Page 0, page numbers with no table, and the Latin-1 page must decode each byte to the
  // character of the same code. They must encode those characters back and fail on anything above
  // U+00FF.
  for (const CodePage page :
       {CodePage{0}, CodePage{932}, CodePage{20127}, kLatin1CodePage, CodePage{65000}}) {
    SCOPED_TRACE(testing::Message() << "page " << page);
    std::string all_bytes;
    for (unsigned byte = 0; byte < 256; ++byte) {
      // CR and LF take part in the newline translation, tested on their own.
      if (byte != '\r' && byte != '\n') all_bytes += byteString(byte);
    }
    std::string expected;
    appendBytesAsCharacters(expected, all_bytes);
    EXPECT_EQ(decoded(page, all_bytes), expected);
    EXPECT_EQ(encoded(page, expected), all_bytes);

    std::string out;
    EXPECT_FALSE(encodeText(page, "\xC4\x80", out)) << "U+0100";
    out.clear();
    EXPECT_FALSE(encodeText(page, "\xE2\x82\xAC", out)) << "euro sign";
  }
}

// What one downloaded byte can become in a cache file: an LF's CR LF, or the widest of
// the characters U+0000 to U+00FF.
TEST(CodePageWidthTest, WidestByteCharacterCountsTheCrOfALineFeed) {
  static const struct {
    CodePage page;
    std::size_t bytes;
  } kCases[] = {
      {kUtf8CodePage, 2},  // U+0080 to U+00FF, and CR LF
      {1252, 2},          {437, 2},  {37, 2},    {kLatin1CodePage, 2},
      {1200, 4},          {1201, 4}, {12000, 8}, {12001, 8},
  };
  // The width counts the two bytes of the CR LF that an LF becomes. That gives 2 for single-byte
  // pages and UTF-8, 4 for 16-bit pages and 8 for 32-bit pages.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.bytes, maxEncodedBytesPerByteCharacter(c.page)) << "page " << c.page;
  }
}

// ---------------------------------------------------------------------------------------
// The caller's buffers

TEST(CodePageBufferTest, DecodeTextReplacesTheTextAndKeepsItsCapacity) {
  // An empty input must leave the text empty with its reserved capacity intact, on UTF-8, Latin-1,
  // single-byte, EBCDIC and wide pages alike.
  for (const CodePage page :
       {kUtf8CodePage, kLatin1CodePage, CodePage{1252}, CodePage{37}, CodePage{1200}}) {
    SCOPED_TRACE(testing::Message() << "page " << page);
    std::string text = "left over from before";
    text.reserve(4096);
    const std::size_t capacity = text.capacity();
    ASSERT_TRUE(decodeText(page, "", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(text.capacity(), capacity);
  }
}

TEST(CodePageBufferTest, EncodeTextAppends) {
  std::string out = "head:";
  // Page 1252 writes the euro sign as 0x80, and the LF as CR LF, after the existing "head:".
  ASSERT_TRUE(encodeText(1252, "\xE2\x82\xAC\n", out));
  EXPECT_EQ(out, "head:\x80\r\n");
}

// ---------------------------------------------------------------------------------------
// Command-line arguments

TEST(CodePageArgumentTest, InvalidBytesBecomeCharactersOfTheirCodes) {
  struct Case {
    CodePage page;
    std::string_view bytes;
    std::string_view text;
  };
  // decodeArgument never fails, and each byte of an invalid sequence becomes the character of its
  // own code. On page 12000, "A\0\0\0\0\0\x11\0" keeps the unit A; the next unit is past the
  // Unicode range, so its four bytes become "\0\0\x11\0". CR LF stays as it is in arguments.
  const Case kCases[] = {
      {kUtf8CodePage, "plain", "plain"},
      {kUtf8CodePage, "caf\xC3\xA9", "caf\xC3\xA9"},
      {kUtf8CodePage,
       "a\xFF"
       "b",
       "a\xC3\xBF"
       "b"},
      {kUtf8CodePage, "\xC0\x80", "\xC3\x80\xC2\x80"},
      {kUtf8CodePage, "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {kUtf8CodePage, "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
      {kUtf8CodePage, "\xE2\x82\xE2\x82\xAC", "\xC3\xA2\xC2\x82\xE2\x82\xAC"},
      {kUtf8CodePage, "a\r\nb", "a\r\nb"},
      {kLatin1CodePage, "\xE9\r\n", "\xC3\xA9\r\n"},
      {932, "\x82\xA0", "\xC2\x82\xC2\xA0"},
      {1252, "\x80\x81", "\xE2\x82\xAC\xC2\x81"},
      {1251, "\xC0\x98", "\xD0\x90\xC2\x98"},
      {37, "\xC1\x25", "A\n"},
      {1200, "A\0\xAC\x20"sv, "A\xE2\x82\xAC"},
      {1200, "A\0B"sv, "AB"},
      {1200,
       "\x3D\xD8"
       "A\0"sv,
       "=\xC3\x98"
       "A"},
      {1201, "\xDE\x00\x00Z"sv, "\xC3\x9E\0Z"sv},
      {12000, "A\0\0\0\0\0\x11\0"sv, "A\0\0\x11\0"sv},
      {12001, "\0\0\0AB"sv, "AB"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << test.page << " bytes "
                                    << testing::PrintToString(std::string(test.bytes)));
    EXPECT_EQ(decodeArgument(test.page, test.bytes), test.text);
  }
}

// ---------------------------------------------------------------------------------------
// Locale character set names

// What the store and the writer use as it is: ASCII bytes, in a page that keeps ASCII.
TEST(CodePageAsciiTest, AsciiIsAsciiOnlyInPagesThatKeepIt) {
  // The result is true only when every byte is below 0x80 and the page maps ASCII bytes to
  // themselves. For page 37 and the wide pages it is false even for empty input.
  static const struct {
    CodePage page;
    std::string_view bytes;
    bool ascii;
  } kCases[] = {
      {kUtf8CodePage, "", true},
      {kUtf8CodePage, "> bob\r\n< carol\r\n", true},
      {kUtf8CodePage, "\0\x7F"sv, true},
      {kUtf8CodePage, "> b\xC3\xA9\r\n", false},
      {kLatin1CodePage, "> bob\r\n", true},
      {kLatin1CodePage, "> \x80", false},
      {1251, "> bob\r\n", true},
      {1251, "> \xE0", false},
      {437, "> bob", true},
      // EBCDIC and the wide pages give ASCII bytes other characters.
      {37, "> bob", false},
      {37, "", false},
      {1200, "> bob", false},
      {12000, "> bob", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.ascii, isAsciiInPage(c.page, c.bytes)) << "page " << c.page << ": " << c.bytes;
  }
}

// The check runs over several words at a time: a byte above 127 counts wherever it
// stands, in a stride, in a word after the strides or in the last bytes.
TEST(CodePageAsciiTest, OneByteBeyondAsciiCountsAnywhere) {
  // For each length 0 to 100, 0x80 goes at each offset in turn and is then reset to 0x7F, the
  // highest ASCII byte. The rest of the string therefore stays ASCII while the boundary value is
  // tried everywhere.
  for (std::size_t size = 0; size <= 100; ++size) {
    std::string bytes(size, 'a');
    EXPECT_TRUE(isAsciiInPage(kUtf8CodePage, bytes)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      bytes[at] = '\x80';
      EXPECT_FALSE(isAsciiInPage(kUtf8CodePage, bytes)) << size << " at " << at;
      bytes[at] = '\x7F';
    }
  }
}

TEST(CodePageCharsetNameTest, NamesSelectTheirPages) {
  struct Case {
    std::string_view name;
    CodePage page;
  };
  // Names match without regard to case, with or without some hyphens, and with several prefixes.
  // Any other name falls back to Latin-1: a page with no table, extra text before or after, a
  // space, a bare prefix, a number too large for a page, or the empty name.
  constexpr Case kCases[] = {
      {"UTF-8", kUtf8CodePage},
      {"utf-8", kUtf8CodePage},
      {"UTF8", kUtf8CodePage},
      {"utf8", kUtf8CodePage},
      {"UTF-16LE", 1200},
      {"UTF-16BE", 1201},
      {"utf-32le", 12000},
      {"UTF-32BE", 12001},
      {"CP1251", 1251},
      {"cp1252", 1252},
      {"CP437", 437},
      {"IBM437", 437},
      {"IBM-437", 437},
      {"CP850", 850},
      {"IBM850", 850},
      {"IBM866", 866},
      {"CP866", 866},
      {"IBM037", 37},
      {"IBM500", 500},
      {"IBM1026", 1026},
      {"CP874", 874},
      {"WINDOWS-1250", 1250},
      {"windows-1258", 1258},
      {"MS-1256", 1256},
      {"CP-1253", 1253},
      {"ANSI_X3.4-1968", kLatin1CodePage},
      {"ISO-8859-1", kLatin1CodePage},
      {"ISO-8859-5", kLatin1CodePage},
      {"KOI8-R", kLatin1CodePage},
      {"", kLatin1CodePage},
      {"UTF-16", kLatin1CodePage},
      {"UTF-8x", kLatin1CodePage},
      {"CP", kLatin1CodePage},
      {"CP932", kLatin1CodePage},
      {"CP65001", kLatin1CodePage},
      {"CP1252x", kLatin1CodePage},
      {"CP 1252", kLatin1CodePage},
      {"IBM4294968548", kLatin1CodePage},
      {"XCP1252", kLatin1CodePage},
  };
  for (const Case& test : kCases) {
    EXPECT_EQ(codePageForCharsetName(test.name), test.page) << test.name;
  }
}

}  // namespace
}  // namespace kinreaders
