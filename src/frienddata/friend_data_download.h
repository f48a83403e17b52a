#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_

#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/result.h"
#include "base/vocabulary.h"
#include "frienddata/connection_pacer.h"
#include "frienddata/friend_data_service.h"
#include "frienddata/friend_data_settings.h"

namespace kinreaders {

// Fetches the friend-data document of `user` from the friend-data service of `settings`
// (friendDataRequest) with one HTTP/1.1 GET over a new connection, and replaces
// `document` with the document of the answer (documentFromAnswer): for the journal
// service the response body, each byte taken as the character of that code (as UTF-8).
// The connection goes to the settings' connect address when there is one, else to the
// address the host is looked up at; either way the Host field and, in an https build,
// the TLS server name and certificate check take the host's name. The connection starts
// no sooner than `pacer` allows (the wait comes before the download's time limit starts,
// the start is noted after the lookup), and a wait that the user interrupts fails with
// Failure::interrupt(). Only a successful
// status gives a document: an error or redirect status fails with ErrorStatus, which
// names the friend-data URL. Fails
// with the program error "getRequest: Not a valid URL - <url>" before any network
// activity when the URL is not valid; with the user errors "openTCPConnection: ..." when
// the host has no IPv4 address; with "connect" and the system's error, or "timeout",
// when no connection is made; with "download" and "timeout" when the whole download
// takes longer than its limit; in an https build
// with the ErrorTLS failures of the handshake (TlsStream::open); and with the exchange
// failures of exchangeHttpRequest. Touches the network only: no file, no console.
Result<void> downloadFriendData(const FriendDataSettings& settings, const UserName& user,
                                ConnectionPacer& pacer, std::string& document);

// Sends `request_head` (asking for `url`) over `connection`, reads the response and
// replaces `document` with its body, one character per byte. Fails as
// exchangeHttpRequest, whose ErrorStatus text names `url`.
Result<void> exchangeFriendData(ByteStream& connection, std::string_view request_head,
                                std::string_view url, std::string& document);

// The same for a request to `service`: reads the error answers that carry a document of
// that service, and makes the document of the answer as documentFromAnswer says for
// `user`, failing as it does; failure texts name `request`'s URL.
Result<void> exchangeFriendData(ByteStream& connection, std::string_view request_head,
                                FriendDataService service, const FriendDataRequest& request,
                                const UserName& user, std::string& document);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_
