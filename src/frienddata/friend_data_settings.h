#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_

#include <chrono>
#include <string>

#include "platform/peer_stream.h"
#include "platform/tcp_socket.h"

namespace kinreaders {

// Where and how friend-data documents are downloaded. The program's values are fixed when
// it is built; tests make their own.
struct FriendDataSettings {
  // How the host is spoken to: the scheme of the linked peer stream in the program.
  PeerScheme scheme;
  // Host of the friend-data interface, optionally followed by ":" and a port.
  std::string host;
  // The User-Agent value of every request.
  std::string product_token;
  SocketTimeLimits time_limits;
  // The least time between the starts of two connections of one run; zero: none.
  std::chrono::milliseconds min_connection_interval{0};
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_SETTINGS_H_
