#ifndef KINREADERS_MAIN_PROGRAM_H_
#define KINREADERS_MAIN_PROGRAM_H_

#include "main/settings.h"
#include "platform/process.h"

// The program's shell around the run: the options' texts, the exit statuses, and the one
// place where a failure becomes the failure line.
namespace kinreaders {

// Runs the program for its command line and returns the exit status: 0 for a complete
// run, the usage line, the help or version text, or a closed standard output; 1 after
// the failure line on the standard error stream (an unknown option among the failures);
// 252 when the user interrupted the run.
int runProgram(const ProgramArguments& program, const Settings& settings);

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_PROGRAM_H_
