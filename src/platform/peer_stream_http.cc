/*
 * The http build's peer connection: a plain TCP connection handed up as a ByteStream; the host
 * name goes unused, since no TLS handshake needs it.
 */
#include "platform/peer_stream.h"

namespace kinreaders {

PeerScheme linkedPeerScheme() { return {"http", 80}; }

Result<std::unique_ptr<ByteStream>> openPeerStream(const std::string& /*host*/, Ipv4Address address,
                                                   std::uint16_t port, SocketTimeLimits limits,
                                                   DownloadDeadline deadline) {
  Result<TcpConnection> connection = TcpConnection::open(address, port, limits, deadline);
  // TcpConnection::open has already closed its socket on failure, so the failure passes up as it
  // is.
  if (!connection.ok()) return connection.takeFailure();
  return std::unique_ptr<ByteStream>(std::make_unique<TcpConnection>(std::move(*connection)));
}

}  // namespace kinreaders
