#include "platform/peer_stream.h"
#include "platform/tls_stream.h"

namespace kinreaders {

PeerScheme linkedPeerScheme() { return {"https", 443}; }

Result<std::unique_ptr<ByteStream>> openPeerStream(const std::string& host, Ipv4Address address,
                                                   std::uint16_t port, SocketTimeLimits limits,
                                                   DownloadDeadline deadline) {
  Result<TcpConnection> connection = TcpConnection::open(address, port, limits, deadline);
  if (!connection.ok()) return connection.takeFailure();
  // The handshake runs on the connection, so its waits keep to the same deadline.
  Result<std::unique_ptr<TlsStream>> stream = TlsStream::open(std::move(*connection), host);
  if (!stream.ok()) return stream.takeFailure();
  return std::unique_ptr<ByteStream>(std::move(*stream));
}

}  // namespace kinreaders
