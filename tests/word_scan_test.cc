#include "base/word_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

namespace kinreaders {
namespace {

// Bit i set when `test` holds for byte i of the 8 at `bytes`: what the word tests must
// give, found one byte at a time.
template <typename Test>
unsigned byteByByte(const unsigned char* bytes, Test test) {
  unsigned bits = 0;
  for (int i = 0; i < 8; ++i) bits |= (test(bytes[i]) ? 1u : 0u) << i;
  return bits;
}

std::string show(const unsigned char* bytes) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += std::to_string(bytes[i]) + (i < 7 ? " " : "");
  return text;
}

// Every word over an alphabet of four bytes: the byte looked for, the bytes whose
// difference from it a borrow or a carry could turn into a false match (one bit off, the
// high bit off, both), each at every position next to every other.
TEST(WordScanTest, MarksMatchAByteByByteTestOnEveryWordOfAnAlphabet) {
  static const unsigned char kSought[] = {'\n', '\r', 0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  static const unsigned char kDistance[][3] = {{0x01, 0x80, 0x81}, {0x7F, 0xFF, 0x02}};
  // One byte before the word, so that it is loaded from an odd address.
  unsigned char buffer[9] = {};
  unsigned char* const bytes = buffer + 1;
  const char* const text = reinterpret_cast<const char*>(bytes);
  for (const unsigned char sought : kSought) {
    for (const auto& distance : kDistance) {
      const unsigned char alphabet[4] = {sought, static_cast<unsigned char>(sought ^ distance[0]),
                                         static_cast<unsigned char>(sought ^ distance[1]),
                                         static_cast<unsigned char>(sought ^ distance[2])};
      for (unsigned pick = 0; pick < (1u << 16); ++pick) {
        for (int i = 0; i < 8; ++i) bytes[i] = alphabet[pick >> (2 * i) & 3];
        const unsigned equal = byteByByte(bytes, [sought](unsigned char b) { return b == sought; });
        const unsigned non_ascii = byteByByte(bytes, [](unsigned char b) { return b >= 0x80; });
        const std::uint64_t word = loadWord(text);
        const std::uint64_t little = loadLittleEndianWord(text);
        ASSERT_EQ(equal, gatherMarks(markBytesEqualTo(little, sought)))
            << "sought " << int{sought} << " in " << show(bytes);
        ASSERT_EQ(non_ascii, gatherMarks(markNonAsciiBytes(little))) << show(bytes);
        const std::uint64_t marks = markBytesEqualTo(word, sought);
        ASSERT_EQ(equal == 0, marks == 0) << show(bytes);
        if (marks != 0) {
          ASSERT_EQ(static_cast<std::size_t>(std::countr_zero(equal)), firstMarkedByte(marks))
              << "sought " << int{sought} << " in " << show(bytes);
        }
      }
    }
  }
}

TEST(WordScanTest, LittleEndianWordHasByteIAtBitsEightI) {
  const unsigned char bytes[9] = {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(0xEFCDAB8967452301ull, loadLittleEndianWord(reinterpret_cast<const char*>(bytes + 1)));
}

// The first byte of each mark found at each of the 8 places, alone and with later
// marks, and in words loaded from every offset of a longer text.
TEST(WordScanTest, FirstMarkedByteIsFoundAtEveryPositionAndOffset) {
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (int first = 0; first < 8; ++first) {
      std::string text(16, 'a');
      text[offset + first] = '\n';
      for (int later = first; later < 8; ++later) {
        text[offset + later] = later % 2 == 0 ? '\n' : '\xC3';
        const std::uint64_t word = loadWord(text.data() + offset);
        const std::uint64_t marks = markBytesEqualTo(word, '\n') | markNonAsciiBytes(word);
        EXPECT_EQ(static_cast<std::size_t>(first), firstMarkedByte(marks))
            << "offset " << offset << ", first " << first << ", later " << later;
      }
    }
  }
}

TEST(WordScanTest, ShorterLoadsReadOnlyTheirBytes) {
  const std::string text = "abcdefgh";
  for (std::size_t n = 0; n <= 8; ++n) {
    // Exactly n bytes of their own, so that a sanitizer sees any read past them.
    const std::unique_ptr<char[]> bytes(new char[n]);
    std::copy(text.begin(), text.begin() + n, bytes.get());
    std::string padded = text.substr(0, n);
    padded.resize(8, '\0');
    EXPECT_EQ(loadWord(padded.data()), loadWordPrefix(bytes.get(), n)) << "n " << n;
  }
}

}  // namespace
}  // namespace kinreaders
