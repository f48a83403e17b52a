#include "frienddata/friend_data_download.h"

#include "frienddata/friend_data_service.h"
#include "frienddata/http_request.h"
#include "frienddata/http_response.h"
#include "platform/peer_stream.h"

namespace kinreaders {

Result<void> exchangeFriendData(ByteStream& connection, std::string_view request_head,
                                std::string_view url, std::string& document) {
  const FriendDataRequest request{std::string(url), {}, {}, true};
  return exchangeFriendData(connection, request_head, FriendDataService::kLiveJournal, request, {},
                            document);
}

Result<void> exchangeFriendData(ByteStream& connection, std::string_view request_head,
                                FriendDataService service, const FriendDataRequest& request,
                                const UserName& user, std::string& document) {
  Result<HttpAnswer> answer =
      exchangeHttpAnswer(connection, request_head, request.url, documentErrorStatuses(service));
  if (!answer.ok()) return answer.takeFailure();
  return documentFromAnswer(service, request, user, *answer, document);
}

Result<void> downloadFriendData(const FriendDataSettings& settings, const UserName& user,
                                ConnectionPacer& pacer, std::string& document) {
  const FriendDataRequest request = friendDataRequest(settings, user);
  if (!request.valid) {
    // The program's exact text, "getRequest" and the dash included.
    return Failure::programError("getRequest: Not a valid URL - " + request.url);
  }
  Result<HostAndPort> peer = splitHostAndPort(request.authority, settings.scheme.default_port);
  if (!peer.ok()) return peer.takeFailure();
  // A connect address stands in for the lookup alone: the TLS server name and the
  // certificate check still take the host's own name.
  Result<std::unique_ptr<ByteStream>> connection = pacer.openConnection(
      settings.time_limits.download_seconds,
      [&](const DownloadDeadline& deadline) -> Result<Ipv4Address> {
        if (settings.connect_address) return *settings.connect_address;
        return lookupIpv4Address(peer->host, deadline);
      },
      [&](Ipv4Address address, const DownloadDeadline& deadline) {
        return openPeerStream(peer->host, address, peer->port, settings.time_limits, deadline);
      });
  if (!connection.ok()) return connection.takeFailure();
  // The connection is closed when it goes out of scope, whatever the outcome.
  return exchangeFriendData(
      **connection, getRequestHead(request.target, request.authority, settings.product_token),
      settings.service, request, user, document);
}

}  // namespace kinreaders
