#ifndef KINREADERS_MAIN_RUN_SEQUENCE_H_
#define KINREADERS_MAIN_RUN_SEQUENCE_H_

#include "frienddata/friend_data_lines.h"
#include "platform/process.h"
#include "platform/result.h"

namespace kinreaders {

// The whole job for `subject`: its friend list, the kinreaders and influencers tallies,
// the report file, the final message. Stops at the first failure.
Result<void> runSequence(const UserName& subject);

// Runs the program for its command line and returns the exit status: 0 for a complete
// run, the usage line or a closed standard output; 1 after the failure line on the
// standard error stream; 252 when the user interrupted the run.
int runProgram(const ProgramArguments& program);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_RUN_SEQUENCE_H_
