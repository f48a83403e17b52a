#include "frienddata/friend_data_service.h"

#include "base/ascii.h"
#include "base/unicode.h"
#include "frienddata/dreamwidth_edges.h"
#include "frienddata/http_request.h"

namespace kinreaders {
namespace {

constexpr std::string_view kLiveJournalName = "livejournal";
constexpr std::string_view kDreamwidthName = "dreamwidth";

// The account's own host answers for it, at one path for every account.
constexpr std::string_view kDreamwidthTarget = "/data/edges";
constexpr std::size_t kMaxDreamwidthNameLength = 25;

// Each body byte as the character of its code, with room for the exact text first:
// growing step by step would, at the last step, hold the old copy beside the new one and
// the body, up to six times the body's size.
void setBytesAsCharacters(std::string_view body, std::string& document) {
  document.clear();
  std::size_t high_bytes = 0;
  for (const char byte : body) high_bytes += static_cast<unsigned char>(byte) >> 7;
  document.reserve(body.size() + high_bytes);
  appendBytesAsCharacters(document, body);
}

bool isLabelEnd(char c) { return isAsciiAlphanumeric(c); }

}  // namespace

std::optional<FriendDataService> friendDataServiceNamed(std::string_view name) {
  if (name == kLiveJournalName) return FriendDataService::kLiveJournal;
  if (name == kDreamwidthName) return FriendDataService::kDreamwidth;
  return std::nullopt;
}

std::string_view friendDataServiceName(FriendDataService service) {
  return service == FriendDataService::kDreamwidth ? kDreamwidthName : kLiveJournalName;
}

std::string dreamwidthCanonicalName(std::string_view user) {
  std::string name(user);
  for (char& c : name) c = c == '-' ? '_' : toAsciiLower(c);
  return name;
}

std::optional<std::string> dreamwidthLabel(std::string_view user) {
  if (user.empty() || user.size() > kMaxDreamwidthNameLength) return std::nullopt;
  for (char c : user) {
    if (!isAsciiAlphanumeric(c) && c != '-' && c != '_') return std::nullopt;
  }
  // A host label neither begins nor ends with "-"; Dreamwidth serves such accounts
  // under a shared host instead, which this program does not ask.
  if (!isLabelEnd(user.front()) || !isLabelEnd(user.back())) return std::nullopt;
  std::string label = dreamwidthCanonicalName(user);
  for (char& c : label) c = c == '_' ? '-' : c;
  return label;
}

FriendDataRequest friendDataRequest(const FriendDataSettings& settings, const UserName& user) {
  const std::string_view scheme = settings.scheme.name;
  if (settings.service == FriendDataService::kLiveJournal) {
    return FriendDataRequest{friendDataUrl(scheme, settings.host, user), settings.host,
                             friendDataTarget(user), isValidUrlUserName(user)};
  }
  const std::optional<std::string> label = dreamwidthLabel(user);
  std::string shown_label = label ? *label : dreamwidthCanonicalName(user);
  if (!label) {
    for (char& c : shown_label) c = c == '_' ? '-' : c;
  }
  std::string authority = shown_label + "." + settings.host;
  std::string url = std::string(scheme) + "://" + authority + std::string(kDreamwidthTarget);
  return FriendDataRequest{std::move(url), std::move(authority), std::string(kDreamwidthTarget),
                           label.has_value()};
}

std::string friendDataCacheFileName(FriendDataService service, const UserName& user) {
  if (service == FriendDataService::kDreamwidth) {
    return "dreamwidth_" + dreamwidthCanonicalName(user) + ".txt";
  }
  return "friends_" + user + ".txt";
}

std::span<const std::string_view> documentErrorStatuses(FriendDataService service) {
  static constexpr std::string_view kDreamwidthGone[] = {"403", "404", "410"};
  if (service == FriendDataService::kDreamwidth) return kDreamwidthGone;
  return {};
}

Result<void> documentFromAnswer(FriendDataService service, const FriendDataRequest& request,
                                const UserName& user, const HttpAnswer& answer,
                                std::string& document) {
  if (service == FriendDataService::kLiveJournal) {
    setBytesAsCharacters(answer.body, document);
    return {};
  }
  if (answer.head.status_code.starts_with('2')) {
    return dreamwidthEdgesDocument(answer.body, dreamwidthCanonicalName(user), request.url,
                                   document);
  }
  if (dreamwidthGoneDocument(answer.head.status_code, answer.body, document)) return {};
  return errorStatusFailure(answer.head, request.url);
}

}  // namespace kinreaders
