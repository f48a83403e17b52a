#ifndef KINREADERS_TALLY_RANKING_H_
#define KINREADERS_TALLY_RANKING_H_

#include <cstdint>
#include <vector>

#include "base/vocabulary.h"
#include "platform/large_memory.h"

namespace kinreaders {

class NameTally;

// One entry of a ranking.
struct RankedUser {
  UserName name;
  std::uint64_t count = 0;
  // True when `name` equals an entry of the subject's friend list.
  bool is_friend = false;
};

// A list of RankedUser in ranking order. Its rows take megabytes, written at once, so
// they come in huge pages of their own.
using Ranking = std::vector<RankedUser, LargeMemoryAllocator<RankedUser>>;

// The names of `tally` counted twice or more, highest count first and equal counts in
// ascending name order, each with `is_friend` set by exact equality with an entry of
// `friends`. Counts what the tally still holds pending; changes nothing else.
Ranking rankTally(NameTally& tally, const std::vector<UserName>& friends);

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_RANKING_H_
