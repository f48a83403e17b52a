#ifndef KINREADERS_BASE_LINE_FEED_SCAN_H_
#define KINREADERS_BASE_LINE_FEED_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/word_scan.h"

// SSE2 is the compiler's, not a system's: every x86-64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KINREADERS_HAVE_SSE2 1
#else
#define KINREADERS_HAVE_SSE2 0
#endif

namespace kinreaders {

// How the LFs of a block of 64 bytes are found: eight bytes at a time in general-purpose
// registers, which every machine can do, or sixteen at a time in SSE2 registers, where
// the target has them (every x86-64 does).
enum class LineFeedScan { kWords, kSse2 };

inline constexpr LineFeedScan kFastestLineFeedScan =
    KINREADERS_HAVE_SSE2 ? LineFeedScan::kSse2 : LineFeedScan::kWords;

// The bytes of a block of 64 that are LF, and those that are some other byte: bit i set
// when byte i is.
struct BlockMasks {
  std::uint64_t line_feeds;
  std::uint64_t others;
};

// The masks of the block of 64 bytes at `block` for LF and for `other`, found without a
// branch: lines average a dozen bytes, so finding each LF by a call of memchr costs more
// than marking all of them in a block at once.
template <LineFeedScan kScan = kFastestLineFeedScan>
inline BlockMasks lineFeedAndByteMasks(const char* block, char other) {
#if KINREADERS_HAVE_SSE2
  if constexpr (kScan == LineFeedScan::kSse2) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i wanted = _mm_set1_epi8(other);
    BlockMasks masks{0, 0};
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      const unsigned line_feeds =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
      const unsigned others =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      masks.line_feeds |= std::uint64_t{line_feeds} << (16 * k);
      masks.others |= std::uint64_t{others} << (16 * k);
    }
    return masks;
  }
#endif
  static_assert(kScan == LineFeedScan::kWords || KINREADERS_HAVE_SSE2,
                "SSE2 is not available on this target");
  BlockMasks masks{0, 0};
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t word = loadLittleEndianWord(block + 8 * k);
    masks.line_feeds |= std::uint64_t{gatherMarks(markBytesEqualTo(word, '\n'))} << (8 * k);
    masks.others |= std::uint64_t{gatherMarks(markBytesEqualTo(word, other))} << (8 * k);
  }
  return masks;
}

// Bit i set when byte i of the 64 at `block` is LF.
template <LineFeedScan kScan = kFastestLineFeedScan>
inline std::uint64_t lineFeedMask(const char* block) {
  return lineFeedAndByteMasks<kScan>(block, '\n').line_feeds;
}

// The room that copyWithCrLf needs for `count` bytes: each may be an LF that becomes two,
// and a block of 16 may be written past the end.
constexpr std::size_t crLfCopyRoom(std::size_t count) { return 2 * count + 16; }

// Copies the `count` bytes at `in` to `out` with each LF written as CR LF, and returns
// the end of what it wrote. `out` has room for crLfCopyRoom(count) bytes, and `in` and
// `out` do not overlap; the bytes past the returned end are left as they fall. Lines of
// a page are a few dozen bytes, so a block of 16 is copied whole and then mended at its
// first LF, rather than each line found by memchr and copied by memcpy.
template <LineFeedScan kScan = kFastestLineFeedScan>
inline char* copyWithCrLf(const char* in, std::size_t count, char* out) {
  const char* const end = in + count;
#if KINREADERS_HAVE_SSE2
  if constexpr (kScan == LineFeedScan::kSse2) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    while (end - in >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      const unsigned marks =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
      if (marks == 0) {
        in += 16;
        out += 16;
        continue;
      }
      const int lf = std::countr_zero(marks);
      out[lf] = '\r';
      out[lf + 1] = '\n';
      in += lf + 1;
      out += lf + 2;
    }
  }
#endif
  static_assert(kScan == LineFeedScan::kWords || KINREADERS_HAVE_SSE2,
                "SSE2 is not available on this target");
  for (; in < end; ++in) {
    if (*in == '\n') *out++ = '\r';
    *out++ = *in;
  }
  return out;
}

}  // namespace kinreaders

#endif  // KINREADERS_BASE_LINE_FEED_SCAN_H_
