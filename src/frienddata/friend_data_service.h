#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_SERVICE_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_SERVICE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/vocabulary.h"
#include "frienddata/friend_data_settings.h"
#include "frienddata/http_response.h"

// The one place where the friend-data services differ: per user, where the document is
// asked for, what its cache file is called, and how an answer becomes a document of the
// journal service's form ("> name" and "< name" lines, or a "!" line for a refusal).
// The download, the exchange, the cache's writing, the tally and the page are shared.
namespace kinreaders {

// The service of the build setting's value "livejournal" or "dreamwidth"; nullopt for
// any other text.
std::optional<FriendDataService> friendDataServiceNamed(std::string_view name);

// The setting's value for `service`, as --version names it.
std::string_view friendDataServiceName(FriendDataService service);

// Where the document of one user is asked for.
struct FriendDataRequest {
  // The URL, as failure texts name it.
  std::string url;
  // The host and, when the host setting has one, ":" and the port: the Host field's
  // value, and the peer connected to.
  std::string authority;
  // The request line's target.
  std::string target;
  // False when the URL is not valid: the download must fail with
  // "getRequest: Not a valid URL - <url>" before any network activity.
  bool valid;
};

// The request for `user`'s document from the service of `settings`.
//   The journal service: "<scheme>://<host>/misc/fdata.bml?user=<user>", valid as
//   isValidUrlUserName says.
//   Dreamwidth: "<scheme>://<label>.<host>/data/edges" with the label of
//   dreamwidthLabel; not valid when the name has none (then the URL holds the name with
//   each "_" written as "-" and ASCII letters in lower case, as the label would).
FriendDataRequest friendDataRequest(const FriendDataSettings& settings, const UserName& user);

// Dreamwidth's canonical form of a name as a user types it: ASCII letters in lower case,
// each "-" written as "_" (its user names hold no "-", and its hosts no "_").
std::string dreamwidthCanonicalName(std::string_view user);

// The label of the account host of `user` (typed with "-" or "_", in any letter case):
// the canonical name with each "_" written as "-". nullopt when the name cannot form a
// host label: unless it has 1 to 25 characters, each an ASCII letter, digit, "-" or "_",
// the first and the last a letter or digit.
std::optional<std::string> dreamwidthLabel(std::string_view user);

// The cache file of `user`'s document: "friends_<user>.txt" for the journal service,
// "dreamwidth_<canonical name>.txt" for Dreamwidth, so that the two builds never read each
// other's files and a name typed two ways shares one file.
std::string friendDataCacheFileName(FriendDataService service, const UserName& user);

// The error statuses whose answers `service` gives a document in, so their bodies must be
// read (exchangeHttpAnswer): none for the journal service; 403, 404 and 410 for Dreamwidth.
std::span<const std::string_view> documentErrorStatuses(FriendDataService service);

// Replaces `document` with the friend-data document of `answer`, the final answer to
// `request` for `user`.
//   The journal service: the body, each byte as the character of that code (UTF-8).
//   Dreamwidth: a successful answer as dreamwidthEdgesDocument says (failing as it
//   does); a gone account's answer as dreamwidthGoneDocument says; any other error
//   answer fails with the ErrorStatus that exchangeHttpRequest would have given.
Result<void> documentFromAnswer(FriendDataService service, const FriendDataRequest& request,
                                const UserName& user, const HttpAnswer& answer,
                                std::string& document);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_SERVICE_H_
