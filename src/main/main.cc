#include <chrono>

#include "main/build_settings.h"
#include "main/program.h"
#include "platform/interrupt.h"
#include "platform/peer_stream.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  namespace k = kinreaders;
  k::installInterruptHandlers();
  const k::Settings settings{
      .version = k::kProgramVersion,
      .friend_data = {.scheme = k::linkedPeerScheme(),
                      .host = k::kFriendDataHost,
                      .product_token = k::kClientProductToken,
                      .time_limits = {.connect_seconds = k::kConnectTimeoutSeconds,
                                      .io_seconds = k::kIoTimeoutSeconds,
                                      .download_seconds = k::kDownloadTimeLimitSeconds},
                      .min_connection_interval =
                          std::chrono::milliseconds(k::kMinConnectionIntervalMs)},
      .trusted_ca_file_name = k::kTlsTrustedCaFileName,
      .journal_link_domain = k::kJournalLinkDomain};
  return k::runProgram(k::readProgramArguments(argc, argv), settings);
}
