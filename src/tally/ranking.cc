#include "tally/ranking.h"

#include <string_view>

namespace kinreaders {

std::vector<RankedUser> rankTally(const NameTally& tally, const std::vector<UserName>& friends) {
  // Only names counted twice or more are ranked, so only they are put in order.
  const std::vector<TallyEntry> entries = tally.entriesInCountOrder(2);

  // The friends as a set, so that each ranked name costs one lookup, not a walk of the
  // list.
  NameTally friend_set;
  for (const UserName& name : friends) friend_set.add(name);

  std::vector<RankedUser> ranking;
  ranking.reserve(entries.size());
  for (const TallyEntry& entry : entries) {
    ranking.push_back(
        RankedUser{UserName(entry.name), entry.count, friend_set.count(entry.name) != 0});
  }
  return ranking;
}

}  // namespace kinreaders
