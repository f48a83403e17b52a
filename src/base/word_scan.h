#ifndef KINREADERS_BASE_WORD_SCAN_H_
#define KINREADERS_BASE_WORD_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kinreaders {

// Text read eight bytes at a time: unaligned word loads, and tests of all eight bytes of
// a word at once, without a branch per byte. A test gives a word of marks: the high bit
// of each byte that passes is set, and no other bit.

namespace word_scan_internal {
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
}  // namespace word_scan_internal

// The sizeof(Word) bytes at `bytes`, any alignment, as a number in the machine's byte
// order: bytes compare equal when their words do, and the word can be stored back as is.
template <typename Word = std::uint64_t>
inline Word loadWord(const char* bytes) {
  static_assert(std::is_unsigned_v<Word>);
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first `n` (at most 8) bytes at `bytes`, as loadWord would give them followed by
// zero bytes; no byte past them is read.
inline std::uint64_t loadWordPrefix(const char* bytes, std::size_t n) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, n);
  return word;
}

// The 8 bytes at `bytes` as a little-endian number, whatever the machine's byte order:
// byte i is bits 8i to 8i + 7.
inline std::uint64_t loadLittleEndianWord(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) return loadWord(bytes);
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

// The bytes of `word` that are 0x80 or above: not ASCII.
constexpr std::uint64_t markNonAsciiBytes(std::uint64_t word) {
  return word & word_scan_internal::kHighBits;
}

// The bytes of `word` equal to `byte`. Exact for each byte, unlike the shorter test with a
// subtraction, whose borrow may mark a byte after a true one: the sum of two 7-bit
// values never carries into the next byte. So the marks may be read in any order.
constexpr std::uint64_t markBytesEqualTo(std::uint64_t word, unsigned char byte) {
  using namespace word_scan_internal;
  const std::uint64_t x = word ^ (kEveryByte * byte);
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// Where the first marked byte of `marks` lies in memory, 0 to 7, for a word loaded with
// loadWord; `marks` is not 0.
inline std::size_t firstMarkedByte(std::uint64_t marks) {
  // The first byte in memory is the lowest byte of a word on a little-endian machine and
  // the highest on a big-endian one; no other order exists to care about.
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// The marks of a word as 8 bits, one per byte: bit i is the mark of bits 8i to 8i + 7,
// which is byte i for a word loaded with loadLittleEndianWord.
constexpr unsigned gatherMarks(std::uint64_t marks) {
  // Multiplying moves the mark at bit 8i to bit 56 + i; the other partial products
  // land on distinct bits, so nothing carries into the top byte.
  constexpr std::uint64_t kGather = 0x0102040810204080ull;
  return static_cast<unsigned>((marks >> 7) * kGather >> 56);
}

}  // namespace kinreaders

#endif  // KINREADERS_BASE_WORD_SCAN_H_
