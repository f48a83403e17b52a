#include "tally/ranking.h"

#include <string_view>

namespace kinreaders {

std::vector<RankedUser> rankTally(const NameTally& tally, const std::vector<UserName>& friends) {
  // Only names counted twice or more are ranked, so only they are put in order. The
  // friends are marked in the tally, a lookup per friend rather than per ranked name.
  const std::vector<TallyEntry> entries = tally.entriesInCountOrder(2, friends);

  std::vector<RankedUser> ranking;
  ranking.reserve(entries.size());
  for (const TallyEntry& entry : entries) {
    ranking.push_back(RankedUser{UserName(entry.name), entry.count, entry.marked});
  }
  return ranking;
}

}  // namespace kinreaders
