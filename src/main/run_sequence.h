#ifndef KINREADERS_MAIN_RUN_SEQUENCE_H_
#define KINREADERS_MAIN_RUN_SEQUENCE_H_

#include "base/result.h"
#include "base/vocabulary.h"
#include "frienddata/friend_data_store.h"
#include "platform/console.h"
#include "report/report_page.h"

namespace kinreaders {

// The whole job for `subject`, with documents from `store`: the subject's friend list
// (its Reads names), the kinreaders tally (the friends' ReadBy names) and the influencers
// tally (their Reads names), each walking the friend list in order, duplicates included;
// then the report file (its rows linking as `journal_links` says) and the final message "\ndone!\n"
// and a line break, flushed, on `output` (standard output in the program). Before each friend's
// document is loaded, the progress text "\r<position>/<total>" goes to `output`, flushed. Stops at
// the first failure, leaving the friends after it untouched.
Result<void> runSequence(const UserName& subject, FriendDataStore& store,
                         const JournalLinkForm& journal_links, TextOutput& output);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_RUN_SEQUENCE_H_
