#ifndef KINREADERS_PLATFORM_PEER_STREAM_H_
#define KINREADERS_PLATFORM_PEER_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/tcp_socket.h"

// The connection to the friend-data peer as this program speaks it: plain TCP in an http
// build, TLS over TCP in an https build. The build links exactly one implementation, so
// the code above sees only a ByteStream; main hands the scheme down in the settings.
namespace kinreaders {

struct PeerScheme {
  std::string_view name;       // "http" or "https": the scheme of the friend-data URL
  std::uint16_t default_port;  // taken when the host setting names none: 80 or 443
};

// The scheme of the implementation this program links.
PeerScheme linkedPeerScheme();

// Connects to `address`:`port` (see TcpConnection::open) and, in an https build, makes
// the TLS handshake with `host` (see TlsStream::open). Fails as those do.
Result<std::unique_ptr<ByteStream>> openPeerStream(const std::string& host, Ipv4Address address,
                                                   std::uint16_t port, SocketTimeLimits limits,
                                                   DownloadDeadline deadline);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_PEER_STREAM_H_
