#include "tally/ranking.h"

#include <string_view>

#include "platform/large_memory.h"
#include "tally/name_tally.h"

namespace kinreaders {

Ranking rankTally(NameTally& tally, const std::vector<UserName>& friends) {
  // Only names counted twice or more are ranked, so only they are put in order. The
  // friends are marked in the tally, a lookup per friend rather than per ranked name.
  // Each entry goes straight into its row, without a vector of entries in between.
  Ranking ranking;
  tally.forEachEntryInCountOrder(
      2, friends,
      [&ranking](std::size_t n) {
        // Megabytes of rows, filled at once: in whole huge pages, about 1,000 page faults
        // fewer a run (bench/README.md).
        ranking.reserve(bytesUpToWholeHugePages(n * sizeof(RankedUser)) / sizeof(RankedUser));
      },
      [&ranking](const TallyEntry& entry) {
        // Made where it stays: a row built aside would be moved in and destroyed.
        RankedUser& row = ranking.emplace_back();
        row.name.assign(entry.name);
        row.count = entry.count;
        row.is_friend = entry.marked;
      });
  return ranking;
}

}  // namespace kinreaders
