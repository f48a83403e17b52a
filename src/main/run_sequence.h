#ifndef KINREADERS_MAIN_RUN_SEQUENCE_H_
#define KINREADERS_MAIN_RUN_SEQUENCE_H_

#include <string>
#include <string_view>

#include "frienddata/friend_data_settings.h"
#include "frienddata/friend_data_store.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/vocabulary.h"

namespace kinreaders {

// Everything the program is told when it is built; main makes it from the build's values.
struct Settings {
  // The program's version, such as "1.0.0".
  std::string version;
  FriendDataSettings friend_data;
  // https: the name of the certificate-authority file embedded when building, the only
  // authorities trusted; empty: the system's store.
  std::string trusted_ca_file_name;
  // Domain of the journal links in the report.
  std::string journal_link_domain;
};

// The whole job for `subject`, with documents from `store`: the subject's friend list
// (its Reads names), the kinreaders tally (the friends' ReadBy names) and the influencers
// tally (their Reads names), each walking the friend list in order, duplicates included;
// then the report file and the final message "\ndone!\n" and a line break, flushed, on
// `output` (standard output in the program). Before each friend's document is loaded,
// the progress text "\r<position>/<total>" goes to `output`, flushed. Stops at the first
// failure, leaving the friends after it untouched.
Result<void> runSequence(const UserName& subject, FriendDataStore& store,
                         std::string_view journal_link_domain, TextOutput& output);

// Runs the program for its command line and returns the exit status: 0 for a complete
// run, the usage line, the help or version text, or a closed standard output; 1 after
// the failure line on the standard error stream (an unknown option among the failures);
// 252 when the user interrupted the run.
int runProgram(const ProgramArguments& program, const Settings& settings);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_RUN_SEQUENCE_H_
