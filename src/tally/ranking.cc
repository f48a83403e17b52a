#include "tally/ranking.h"

#include <algorithm>
#include <string_view>

namespace kinreaders {

std::vector<RankedUser> rankTally(const NameTally& tally, const std::vector<UserName>& friends) {
  // Only names counted twice or more are ranked, so only they are put in order.
  std::vector<TallyEntry> entries = tally.entriesInKeyOrder(2);
  // Stable: equal counts keep the name order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TallyEntry& a, const TallyEntry& b) { return a.count > b.count; });

  // A sorted copy, so that each ranked name costs a binary search, not a walk of the list.
  std::vector<std::string_view> sorted_friends(friends.begin(), friends.end());
  std::sort(sorted_friends.begin(), sorted_friends.end());

  std::vector<RankedUser> ranking;
  ranking.reserve(entries.size());
  for (const TallyEntry& entry : entries) {
    ranking.push_back(
        RankedUser{UserName(entry.name), entry.count,
                   std::binary_search(sorted_friends.begin(), sorted_friends.end(), entry.name)});
  }
  return ranking;
}

}  // namespace kinreaders
