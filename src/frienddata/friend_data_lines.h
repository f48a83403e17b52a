#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/line_feed_scan.h"
#include "base/unicode.h"
#include "base/vocabulary.h"

namespace kinreaders {

// Calls `take_name(name)` for the name of every line of `document` that begins with the
// marker of `direction`, in document order: the line without its first two characters
// (marker and separator), verbatim, a CR before the LF included. Lines are cut at LF;
// text after the last LF is a line when not empty. The names view `document`. One pass,
// no allocation per line, and nothing collected: a tally counts each name while its line
// is still in cache.
//
// When `kCrLfLineEnds`, the document's line ends are still CR LF, as a cache file stores
// them: the CR of each CR LF pair is not part of its line, and every other CR is. The
// names are those of the document with each CR LF pair turned into LF.
// `kScan` is left as it is but in tests, which compare the scans.
template <bool kCrLfLineEnds, LineFeedScan kScan = kFastestLineFeedScan, typename TakeName>
void forEachFriendName(std::string_view document, LinkDirection direction, TakeName&& take_name);

// The same, with the line ends known only at run time: CR LF when `crlf_line_ends`. Each
// kind of line end has a pass compiled for it alone; this chooses one.
template <LineFeedScan kScan = kFastestLineFeedScan, typename TakeName>
void forEachFriendName(std::string_view document, bool crlf_line_ends, LinkDirection direction,
                       TakeName&& take_name) {
  if (crlf_line_ends) {
    forEachFriendName<true, kScan>(document, direction, take_name);
  } else {
    forEachFriendName<false, kScan>(document, direction, take_name);
  }
}

namespace friend_data_lines_internal {

// Takes the line from `line` to `line_end`, where an LF stands unless `at_lf` is false.
template <bool kCrLfLineEnds, typename TakeName>
inline void takeLine(const char* line, const char* line_end, bool at_lf, char marker,
                     TakeName& take_name) {
  if (kCrLfLineEnds && at_lf && line < line_end && line_end[-1] == '\r') --line_end;
  if (line < line_end && *line == marker) {
    // The second character is a separator dropped unseen, however many bytes it
    // takes; a line of one or two characters gives the empty name. A lead byte whose
    // character the line cuts short takes no more than the line holds.
    const char* name = line + 1;
    if (name < line_end) {
      name += std::min<std::size_t>(utf8LengthAnnounced(static_cast<unsigned char>(*name)),
                                    line_end - name);
    }
    take_name(std::string_view(name, line_end - name));
  }
}

}  // namespace friend_data_lines_internal

template <bool kCrLfLineEnds, LineFeedScan kScan, typename TakeName>
void forEachFriendName(std::string_view document, LinkDirection direction, TakeName&& take_name) {
  using friend_data_lines_internal::takeLine;
  const char marker = direction == LinkDirection::kReads ? '>' : '<';
  const char* const begin = document.data();
  const char* const end = begin + document.size();
  // Each block of 64 bytes marks its LFs and its marker bytes at once: a line that begins
  // with the marker is one whose first byte is marked, and every other line (half of
  // them: the other direction's) costs nothing at all.
  constexpr std::size_t kBlock = 64;
  const char* block = begin;
  const char* line = begin;           // where the line that the next block continues began
  const char* marked_line = nullptr;  // that line, when it begins with the marker
  bool starts_line = true;            // whether a line begins at the next block
  for (; static_cast<std::size_t>(end - block) >= kBlock; block += kBlock) {
    const BlockMasks masks = lineFeedAndByteMasks<kScan>(block, marker);
    const std::uint64_t lfs = masks.line_feeds;
    if (marked_line != nullptr) {
      if (lfs == 0) continue;
      takeLine<kCrLfLineEnds>(marked_line, block + std::countr_zero(lfs), true, marker, take_name);
      marked_line = nullptr;
    }
    std::uint64_t marked_starts = (lfs << 1 | std::uint64_t{starts_line}) & masks.others;
    for (; marked_starts != 0; marked_starts &= marked_starts - 1) {
      const int start = std::countr_zero(marked_starts);
      // The LFs after the marker; none means the line goes on into the next block.
      const std::uint64_t line_ends = lfs & (~std::uint64_t{0} << start);
      if (line_ends == 0) {
        marked_line = block + start;
        break;
      }
      takeLine<kCrLfLineEnds>(block + start, block + std::countr_zero(line_ends), true, marker,
                              take_name);
    }
    starts_line = (lfs >> (kBlock - 1)) != 0;
    if (lfs != 0) line = block + kBlock - std::countl_zero(lfs);
  }
  // The last part block; `line` may start before it.
  const char* search = block;
  while (line < end) {
    const void* lf = std::memchr(search, '\n', end - search);
    if (lf == nullptr) {
      takeLine<kCrLfLineEnds>(line, end, false, marker, take_name);
      break;
    }
    takeLine<kCrLfLineEnds>(line, static_cast<const char*>(lf), true, marker, take_name);
    line = static_cast<const char*>(lf) + 1;
    search = line;
  }
}

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_
