#include "main/build_settings.h"
#include "main/run_sequence.h"
#include "platform/interrupt.h"
#include "platform/peer_stream.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kinreaders::installInterruptHandlers();
  const kinreaders::Settings settings{
      {kinreaders::linkedPeerScheme(),
       kinreaders::kFriendDataHost,
       kinreaders::kClientProductToken,
       {kinreaders::kConnectTimeoutSeconds, kinreaders::kIoTimeoutSeconds,
        kinreaders::kDownloadTimeLimitSeconds}},
      kinreaders::kJournalLinkDomain};
  return kinreaders::runProgram(kinreaders::readProgramArguments(argc, argv), settings);
}
