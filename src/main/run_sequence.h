#ifndef KINREADERS_MAIN_RUN_SEQUENCE_H_
#define KINREADERS_MAIN_RUN_SEQUENCE_H_

#include <string>
#include <string_view>

#include "frienddata/friend_data_settings.h"
#include "frienddata/friend_data_store.h"
#include "frienddata/user_name.h"
#include "platform/process.h"
#include "platform/result.h"

namespace kinreaders {

// Everything the program is told when it is built; main makes it from the build's values.
struct Settings {
  FriendDataSettings friend_data;
  // Domain of the journal links in the report.
  std::string journal_link_domain;
};

// The whole job for `subject`, with documents from `store`: its friend list, the
// kinreaders and influencers tallies, the report file, the final message. Stops at the
// first failure.
Result<void> runSequence(const UserName& subject, FriendDataStore& store,
                         std::string_view journal_link_domain);

// Runs the program for its command line and returns the exit status: 0 for a complete
// run, the usage line or a closed standard output; 1 after the failure line on the
// standard error stream; 252 when the user interrupted the run.
int runProgram(const ProgramArguments& program, const Settings& settings);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_RUN_SEQUENCE_H_
