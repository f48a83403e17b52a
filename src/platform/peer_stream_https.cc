#include "platform/peer_stream.h"
#include "platform/tls_stream.h"

namespace kinreaders {

std::string_view peerScheme() { return "https"; }

std::uint16_t peerDefaultPort() { return 443; }

Result<std::unique_ptr<ByteStream>> openPeerStream(const std::string& host, Ipv4Address address,
                                                   std::uint16_t port, SocketTimeLimits limits) {
  Result<TcpConnection> connection = TcpConnection::open(address, port, limits);
  if (!connection.ok()) return connection.takeFailure();
  Result<std::unique_ptr<TlsStream>> stream = TlsStream::open(std::move(*connection), host);
  if (!stream.ok()) return stream.takeFailure();
  return std::unique_ptr<ByteStream>(std::move(*stream));
}

}  // namespace kinreaders
