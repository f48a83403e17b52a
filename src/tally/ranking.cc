#include "tally/ranking.h"

#include <string_view>

#include "platform/large_memory.h"

namespace kinreaders {

std::vector<RankedUser> rankTally(NameTally& tally, const std::vector<UserName>& friends) {
  // Only names counted twice or more are ranked, so only they are put in order. The
  // friends are marked in the tally, a lookup per friend rather than per ranked name.
  // Each entry goes straight into its row, without a vector of entries in between.
  std::vector<RankedUser> ranking;
  tally.forEachEntryInCountOrder(
      2, friends,
      [&ranking](std::size_t n) {
        // Megabytes of rows, filled at once: huge pages fault in far fewer times. Rows
        // reserved up to whole huge pages, less a few words for the allocator's own,
        // get a mapping of whole huge pages, which the system aligns to a huge page, so
        // that only the rows past the last whole huge page they fill stay in small pages
        // (with adviseHugePages collapsing the first: about 1,000 page faults fewer a run,
        // see bench/README.md).
        constexpr std::size_t kAllocatorBytes = 64;
        std::size_t bytes = n * sizeof(RankedUser);
        if (bytes >= kHugePageBytes) {
          bytes = (bytes + kAllocatorBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes -
                  kAllocatorBytes;
        }
        ranking.reserve(bytes / sizeof(RankedUser));
        adviseHugePages(ranking.data(), bytes);
      },
      [&ranking](const TallyEntry& entry) {
        ranking.push_back(RankedUser{UserName(entry.name), entry.count, entry.marked});
      });
  return ranking;
}

}  // namespace kinreaders
