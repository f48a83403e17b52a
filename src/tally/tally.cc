#include "tally/tally.h"

namespace kinreaders {

Result<std::vector<RankedUser>> tallyAcrossFriends(const std::vector<UserName>& friends,
                                                   LinkDirection direction) {
  (void)friends;
  (void)direction;
  return Failure::programError("tallyAcrossFriends: not built yet");
}

}  // namespace kinreaders
