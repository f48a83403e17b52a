#include "main/build_settings.h"
#include "main/run_sequence.h"
#include "platform/interrupt.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kinreaders::installInterruptHandlers();
  const kinreaders::Settings settings{
      {kinreaders::kFriendDataHost,
       kinreaders::kClientProductToken,
       {kinreaders::kConnectTimeoutSeconds, kinreaders::kIoTimeoutSeconds}},
      kinreaders::kJournalLinkDomain};
  return kinreaders::runProgram(kinreaders::readProgramArguments(argc, argv), settings);
}
