#include "frienddata/friend_data_download.h"

#include "base/unicode.h"
#include "frienddata/http_request.h"
#include "frienddata/http_response.h"
#include "platform/peer_stream.h"

namespace kinreaders {

Result<void> exchangeFriendData(ByteStream& connection, std::string_view request_head,
                                std::string_view url, std::string& document) {
  Result<std::string> body = exchangeHttpRequest(connection, request_head, url);
  if (!body.ok()) return body.takeFailure();
  document.clear();
  // Room for the exact text first: growing step by step would, at the last step, hold
  // the old copy beside the new one and the body, up to six times the body's size.
  std::size_t high_bytes = 0;
  for (const char byte : *body) high_bytes += static_cast<unsigned char>(byte) >> 7;
  document.reserve(body->size() + high_bytes);
  appendBytesAsCharacters(document, *body);
  return {};
}

Result<void> downloadFriendData(const FriendDataSettings& settings, const UserName& user,
                                ConnectionPacer& pacer, std::string& document) {
  const std::string url = friendDataUrl(settings.scheme.name, settings.host, user);
  if (!isValidUrlUserName(user)) {
    // The program's exact text, "getRequest" and the dash included.
    return Failure::programError("getRequest: Not a valid URL - " + url);
  }
  Result<HostAndPort> peer = splitHostAndPort(settings.host, settings.scheme.default_port);
  if (!peer.ok()) return peer.takeFailure();
  Result<std::unique_ptr<ByteStream>> connection = pacer.openConnection(
      settings.time_limits.download_seconds,
      [&](const DownloadDeadline& deadline) { return lookupIpv4Address(peer->host, deadline); },
      [&](Ipv4Address address, const DownloadDeadline& deadline) {
        return openPeerStream(peer->host, address, peer->port, settings.time_limits, deadline);
      });
  if (!connection.ok()) return connection.takeFailure();
  // The connection is closed when it goes out of scope, whatever the outcome.
  return exchangeFriendData(**connection,
                            friendDataRequestHead(settings.host, settings.product_token, user), url,
                            document);
}

}  // namespace kinreaders
