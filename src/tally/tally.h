#ifndef KINREADERS_TALLY_TALLY_H_
#define KINREADERS_TALLY_TALLY_H_

#include <string_view>
#include <vector>

#include "frienddata/friend_data_store.h"
#include "platform/result.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace kinreaders {

// Counts every name of `names` in `tally`, one occurrence at a time: a name twice in
// `names` adds 2.
void countNames(NameTally& tally, const std::vector<std::string_view>& names);

// Walks `friends` in order, duplicates included, and counts the `direction` names of each
// friend's document; returns rankTally of the counts. Before each friend's data is
// obtained it writes the progress text "\r<position>/<total>" to standard output and
// flushes it; nothing else is written. Documents not cached yet are downloaded and
// cached. Fails, at once, when standard output or the friend-data store fails.
Result<std::vector<RankedUser>> tallyAcrossFriends(FriendDataStore& store,
                                                   const std::vector<UserName>& friends,
                                                   LinkDirection direction);

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_TALLY_H_
