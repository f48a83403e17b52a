/*
 * Entry point: installs the interrupt handlers, assembles the Settings from the constants fixed at
 * build time, and hands the command-line arguments and those settings to runProgram, whose result
 * is the exit status.
 */
#include <chrono>

#include "base/ipv4_address.h"
#include "frienddata/friend_data_service.h"
#include "main/build_settings.h"
#include "main/program.h"
#include "platform/interrupt.h"
#include "platform/peer_stream.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  namespace k = kinreaders;
  // Installed before any work starts, so an interrupt at any later point meets the handlers.
  k::installInterruptHandlers();
  // The configure step admits only the names and addresses these take.
  const k::FriendDataService service =
      k::friendDataServiceNamed(k::kFriendDataService).value_or(k::FriendDataService::kLiveJournal);
  // The Dreamwidth service alone gets https journal links and dashes in place of underscores in
  // link names.
  const bool dreamwidth = service == k::FriendDataService::kDreamwidth;
  const k::Settings settings{
      .version = k::kProgramVersion,
      .friend_data = {.scheme = k::linkedPeerScheme(),
                      .host = k::kFriendDataHost,
                      .product_token = k::kClientProductToken,
                      .time_limits = {.connect_seconds = k::kConnectTimeoutSeconds,
                                      .io_seconds = k::kIoTimeoutSeconds,
                                      .download_seconds = k::kDownloadTimeLimitSeconds},
                      .min_connection_interval =
                          std::chrono::milliseconds(k::kMinConnectionIntervalMs),
                      .service = service,
                      .connect_address = k::parseIpv4Address(k::kFriendDataConnectAddress)},
      .trusted_ca_file_name = k::kTlsTrustedCaFileName,
      .journal_link_domain = k::kJournalLinkDomain,
      .journal_link_scheme_prefix = dreamwidth ? "https://" : "http://",
      .journal_link_underscores_as_dashes = dreamwidth};
  return k::runProgram(k::readProgramArguments(argc, argv), settings);
}
