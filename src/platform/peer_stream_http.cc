#include "platform/peer_stream.h"

namespace kinreaders {

std::string_view peerScheme() { return "http"; }

std::uint16_t peerDefaultPort() { return 80; }

Result<std::unique_ptr<ByteStream>> openPeerStream(const std::string& /*host*/, Ipv4Address address,
                                                   std::uint16_t port, SocketTimeLimits limits) {
  Result<TcpConnection> connection = TcpConnection::open(address, port, limits);
  if (!connection.ok()) return connection.takeFailure();
  return std::unique_ptr<ByteStream>(std::make_unique<TcpConnection>(std::move(*connection)));
}

}  // namespace kinreaders
