#ifndef KINREADERS_TALLY_RANKING_H_
#define KINREADERS_TALLY_RANKING_H_

#include <cstdint>
#include <vector>

#include "frienddata/friend_data_lines.h"

namespace kinreaders {

// One entry of a ranking.
struct RankedUser {
  UserName name;
  std::uint64_t count = 0;
  // True when `name` equals an entry of the subject's friend list.
  bool isFriend = false;
};

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_RANKING_H_
