#ifndef KINREADERS_TALLY_TALLY_H_
#define KINREADERS_TALLY_TALLY_H_

#include <vector>

#include "frienddata/friend_data_lines.h"
#include "platform/result.h"
#include "tally/ranking.h"

namespace kinreaders {

// Counts the `direction` names of every friend's document, writing the progress text
// ("\r", position, "/", total) to standard output and flushing it before each friend's
// data is obtained, and returns the ranking of the counts. Downloads and caches the
// documents that are not cached yet. Fails when standard output or the friend-data
// store fails.
Result<std::vector<RankedUser>> tallyAcrossFriends(const std::vector<UserName>& friends,
                                                   LinkDirection direction);

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_TALLY_H_
