#include "frienddata/friend_data_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kinreaders {
namespace {

template <LineFeedScan kScan>
std::vector<std::string> cutWith(std::string_view document, bool crlf_line_ends,
                                 LinkDirection direction) {
  std::vector<std::string> names;
  forEachFriendName<kScan>(document, crlf_line_ends, direction,
                           [&names](std::string_view name) { names.emplace_back(name); });
  return names;
}

// The names that the cutter gives for `document`, whose lines end in CR LF when
// `crlf_line_ends`: the same with every way of finding line feeds that the target has.
std::vector<std::string> cut(std::string_view document, bool crlf_line_ends,
                             LinkDirection direction) {
  std::vector<std::string> names =
      cutWith<LineFeedScan::kWords>(document, crlf_line_ends, direction);
#if KINREADERS_HAVE_SSE2
  EXPECT_EQ(names, cutWith<LineFeedScan::kSse2>(document, crlf_line_ends, direction))
      << "SSE2 and words differ";
#endif
  return names;
}

std::vector<std::string> select(std::string_view document, LinkDirection direction) {
  return cut(document, false, direction);
}

// The document as a cache file stores it: each LF as CR LF.
std::string withCrLf(std::string_view document) {
  std::string stored;
  for (char c : document) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

std::vector<std::string> selectCrLf(std::string_view stored, LinkDirection direction) {
  return cut(stored, true, direction);
}

using Names = std::vector<std::string>;

// Each way of finding the LFs of a block marks exactly the LF bytes: not the bytes next to
// LF in value, nor LF with the high bit set, wherever they stand in the block.
TEST(FriendDataLinesTest, LineFeedScansMarkExactlyTheLineFeeds) {
  const char kOthers[] = {'\0', '\t', '\x0b', '\r', '\x8a', '\xff', '\x7f', '\x80', 'a', '\x09'};
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < 64; ++i) {
    for (char other : kOthers) {
      std::string block(64, other);
      block[i] = '\n';
      blocks.push_back(block);
      std::string without(64, '\n');
      without[i] = other;
      blocks.push_back(without);
    }
  }
  // Mixed blocks, a pseudo-random LF in about every fourth byte.
  std::uint32_t state = 12345;
  for (int n = 0; n < 200; ++n) {
    std::string block(64, ' ');
    for (char& c : block) {
      state = state * 1103515245u + 12345u;
      const unsigned r = state >> 24;
      c = r % 4 == 0 ? '\n' : kOthers[r % sizeof kOthers];
    }
    blocks.push_back(block);
  }
  for (const std::string& block : blocks) {
    // One byte past a 16-byte boundary, so that no load is aligned.
    alignas(16) char unaligned[65];
    std::memcpy(unaligned + 1, block.data(), 64);
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      if (block[i] == '\n') expected |= std::uint64_t{1} << i;
    }
    EXPECT_EQ(expected, lineFeedMask<LineFeedScan::kWords>(unaligned + 1));
#if KINREADERS_HAVE_SSE2
    EXPECT_EQ(expected, lineFeedMask<LineFeedScan::kSse2>(unaligned + 1));
#endif
    // The mask of another byte, marked along with the LFs, is as exact.
    for (const char other : {'\r', '\x8a', 'a'}) {
      std::uint64_t others = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        if (block[i] == other) others |= std::uint64_t{1} << i;
      }
      BlockMasks masks = lineFeedAndByteMasks<LineFeedScan::kWords>(unaligned + 1, other);
      EXPECT_EQ(expected, masks.line_feeds);
      EXPECT_EQ(others, masks.others);
#if KINREADERS_HAVE_SSE2
      masks = lineFeedAndByteMasks<LineFeedScan::kSse2>(unaligned + 1, other);
      EXPECT_EQ(expected, masks.line_feeds);
      EXPECT_EQ(others, masks.others);
#endif
    }
  }
}

// Both copies turn exactly the LFs into CR LF, whatever the lengths of the lines and of
// the text, and write nothing beyond the room they are given.
TEST(FriendDataLinesTest, CrLfCopiesWriteEachLineFeedAsAPair) {
  std::vector<std::string> texts = {"",
                                    "\n",
                                    "a",
                                    "\n\n\n",
                                    "\r\n",
                                    std::string(15, '\n'),
                                    std::string(16, 'x') + "\n",
                                    std::string(40, '\n')};
  std::uint32_t state = 99;
  for (int n = 0; n < 300; ++n) {
    std::string text(n, ' ');
    for (char& c : text) {
      state = state * 1103515245u + 12345u;
      const unsigned r = state >> 24;
      c = r % 7 == 0 ? '\n' : static_cast<char>("ab\r\x80\xff\x0a\x0b"[r % 7]);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    std::string expected;
    for (char c : text) {
      if (c == '\n') expected += '\r';
      expected += c;
    }
    for (const bool sse2 : {false, true}) {
      if (sse2 && !KINREADERS_HAVE_SSE2) continue;
      // A guard byte past the room given must stay as it is.
      std::string out(crLfCopyRoom(text.size()) + 1, '#');
      char* end = nullptr;
#if KINREADERS_HAVE_SSE2
      if (sse2) end = copyWithCrLf<LineFeedScan::kSse2>(text.data(), text.size(), out.data());
#endif
      if (!sse2) end = copyWithCrLf<LineFeedScan::kWords>(text.data(), text.size(), out.data());
      EXPECT_EQ(expected, std::string(out.data(), end)) << text.size() << (sse2 ? " sse2" : "");
      EXPECT_EQ('#', out.back());
    }
  }
}

TEST(FriendDataLinesTest, SelectsNamesOfOneDirection) {
  static const struct {
    std::string document;
    Names reads;
    Names read_by;
  } kCases[] = {
      {"", {}, {}},
      {"\n\n\n", {}, {}},
      {"> alice\n> bob\n< carol\n", {"alice", "bob"}, {"carol"}},
      {"> alice\n> bob\n< carol", {"alice", "bob"}, {"carol"}},
      {"< x\n> a\n< y\n> b\n", {"a", "b"}, {"x", "y"}},
      {">\n> \n>x\n", {"", "", ""}, {}},
      {">xy\n", {"y"}, {}},
      {">  bob\n> bob \n", {" bob", "bob "}, {}},
      {"> bob\r\n< eve\r\n", {"bob\r"}, {"eve\r"}},
      {">> x\n", {" x"}, {}},
      {" > skipped\n# > comment\n", {}, {}},
      {"> same\n> same\n", {"same", "same"}, {}},
      {"\n> after empty line\n", {"after empty line"}, {}},
      {"! invalid user\n", {}, {}},
      // Markup is not recognised: a line that starts with "<" is a "<" line.
      {"<html>\n<b>x</b>\n", {}, {"tml>", ">x</b>"}},
      {std::string("> a\0b\n", 6), {std::string("a\0b", 3)}, {}},
      // A separator of more than one byte is still one character.
      {">\xc3\xa9name\n", {"name"}, {}},
      {">\xc3\xa9\n", {""}, {}},
      // A separator cut short by its line's end takes the rest of the line, no more.
      {">\xf0\n", {""}, {}},
      {">\xf0\n> next\n", {"", "next"}, {}},
      {"<\xe2\x82\n<\xf0", {}, {"", ""}},
      {">\xf0\x61\n", {""}, {}},
      {"> a\r", {"a\r"}, {}},
      {">\r\n>\r\r\n\r\n", {"", "\r"}, {}},
      {"\r> a\n\r\r\n", {}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.reads, select(c.document, LinkDirection::kReads)) << c.document;
    EXPECT_EQ(c.read_by, select(c.document, LinkDirection::kReadBy)) << c.document;
    // Read straight from the stored bytes, the names are the same.
    const std::string stored = withCrLf(c.document);
    EXPECT_EQ(c.reads, selectCrLf(stored, LinkDirection::kReads)) << c.document;
    EXPECT_EQ(c.read_by, selectCrLf(stored, LinkDirection::kReadBy)) << c.document;
  }
}

// Long documents are cut in blocks: lines that cross a block's end, a CR and its LF on
// either side of it, and a last line without LF must come out as in a short one.
TEST(FriendDataLinesTest, LongDocumentsGiveTheNamesOfEachLine) {
  std::string document;
  Names reads;
  Names read_by;
  const char* const kSeparators[] = {" ", "\xc3\xa9", "x"};
  for (int i = 0; document.size() < 5000; ++i) {
    // Names of 0 to 70 bytes, and now and then one across several blocks, some ending in
    // CR, with other lines between them.
    std::string name(i % 23 == 0 ? 150 + i % 90 : i * 7 % 71, static_cast<char>('a' + i % 26));
    if (i % 5 == 0) name += '\r';
    const bool is_reads = i % 3 != 0;
    document += is_reads ? '>' : '<';
    document += kSeparators[i % 3];
    document += name;
    document += '\n';
    (is_reads ? reads : read_by).push_back(name);
    if (i % 4 == 0) document += std::string(i % 29 == 0 ? 200 : i % 67, '#') + "\n";
    // Lines that begin with a marker byte of the other direction after a blank line.
    if (i % 6 == 0) document += "\n";
  }
  for (const std::string& tail : {std::string(), std::string("> last")}) {
    const std::string text = document + tail;
    Names expected_reads = reads;
    if (!tail.empty()) expected_reads.push_back("last");
    EXPECT_EQ(expected_reads, select(text, LinkDirection::kReads));
    EXPECT_EQ(read_by, select(text, LinkDirection::kReadBy));
    // Shifted by one byte at a time, every line end falls on every place in a block.
    for (std::size_t shift = 0; shift < 70; ++shift) {
      const std::string stored = withCrLf(std::string(shift, '\n') + text);
      ASSERT_EQ(expected_reads, selectCrLf(stored, LinkDirection::kReads)) << shift;
      ASSERT_EQ(read_by, selectCrLf(stored, LinkDirection::kReadBy)) << shift;
    }
  }
}

}  // namespace
}  // namespace kinreaders
