#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_

#include <chrono>
#include <optional>
#include <string>

#include "base/ipv4_address.h"
#include "platform/peer_stream.h"
#include "platform/tcp_socket.h"

namespace kinreaders {

// Whose friend data the program reads. Each service has its own interface, URL and cache
// files (friend_data_service.h); everything after the answer is shared.
enum class FriendDataService {
  kLiveJournal,  // "/misc/fdata.bml?user=<user>" on one host, a document of lines
  kDreamwidth,   // "/data/edges" on each account's own host, a JSON object
};

// Where and how friend-data documents are downloaded. The program's values are fixed when
// it is built; tests make their own.
struct FriendDataSettings {
  // How the host is spoken to: the scheme of the linked peer stream in the program.
  PeerScheme scheme;
  // Host of the friend-data interface, optionally followed by ":" and a port; for
  // Dreamwidth the domain under which each account has its host.
  std::string host;
  // The User-Agent value of every request.
  std::string product_token;
  SocketTimeLimits time_limits;
  // The least time between the starts of two connections of one run; zero: none.
  std::chrono::milliseconds min_connection_interval{0};
  FriendDataService service = FriendDataService::kLiveJournal;
  // When set, every download connects to this address instead of looking the host up;
  // the Host field and the TLS server name and check keep the host's name.
  std::optional<Ipv4Address> connect_address{};
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_
