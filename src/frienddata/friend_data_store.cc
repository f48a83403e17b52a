#include "frienddata/friend_data_store.h"

#include <utility>

#include "frienddata/friend_data_download.h"
#include "frienddata/http_request.h"
#include "platform/unicode.h"

namespace kinreaders {
namespace {

// A name with a path separator or a drive colon would put the file outside the
// working directory, so its document is downloaded at every call instead.
bool canBeCached(const UserName& user) { return user.find_first_of("/\\:") == UserName::npos; }

std::string cacheFileName(const UserName& user) { return "friends_" + user + ".txt"; }

// Buffers up to this size are kept from one document to the next: every real friend
// list fits. A longer document's buffers are let go once the next load starts, or one
// answer near the response bound would be held, as downloaded and as read back, beside
// the next document's.
constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;

// What a refusal's text keeps of its line: enough to read it, not a whole page.
constexpr std::size_t kMaxRefusalCharacters = 200;

// The first `count` characters of UTF-8 `text`; a byte that starts no character counts
// as one.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (; count > 0 && pos < text.size(); --count) {
    char32_t c;
    if (!decodeUtf8(text, pos, c)) ++pos;
  }
  return text.substr(0, pos);
}

// `document`, unless it is the service's refusal of the subject `user`: taken for a
// friend list, that would end in an empty report written over the last good one.
Result<FriendDocument> accepted(FriendDocument document, DocumentOwner owner,
                                const FriendDataSettings& settings, const UserName& user) {
  if (owner != DocumentOwner::kSubject) return document;
  const std::string_view line = document.firstLine();
  if (line.empty() || line.front() != '!') return document;
  std::string text(firstCharacters(line, kMaxRefusalCharacters));
  text += " - ";
  text += friendDataUrl(settings.scheme.name, settings.host, user);
  return Failure::exchange(ExchangeKind::kService, std::move(text));
}

}  // namespace

FriendDataStore::FriendDataStore(FriendDataSettings settings) : settings_(std::move(settings)) {}

Result<FriendDocument> FriendDataStore::load(const UserName& user, DocumentOwner owner) {
  // The document before this one is done with (see FriendDocument).
  if (downloaded_.capacity() > kKeptBufferBytes) std::string().swap(downloaded_);
  cache_reader_.releaseBuffersAbove(kKeptBufferBytes);
  const bool cacheable = canBeCached(user);
  const std::string path = cacheable ? cacheFileName(user) : std::string();
  // One status query, before any download; a failed query means "no file".
  if (cacheable && fileEntryExists(path)) {
    Result<std::string_view> bytes = cache_reader_.readBytes(path);
    if (!bytes.ok()) return bytes.takeFailure();
    if (decodesToItself(*bytes)) {
      return accepted(FriendDocument(*bytes, true), owner, settings_, user);
    }
    Result<std::string_view> text = cache_reader_.decode(path);
    if (!text.ok()) return text.takeFailure();
    return accepted(FriendDocument(*text, false), owner, settings_, user);
  }
  KINREADERS_RETURN_IF_FAILED(download(user, downloaded_));
  // The names come from the text just downloaded; the file is not read back. A refusal
  // is not cached, so that the next run asks again.
  Result<FriendDocument> document =
      accepted(FriendDocument(downloaded_, false), owner, settings_, user);
  if (!document.ok()) return document;
  if (cacheable) {
    // A cut-off file would be used unchanged by every later run, so the file appears
    // only once it is complete.
    KINREADERS_RETURN_IF_FAILED(cache_writer_.write(path, downloaded_, WriteMode::kWholeOrNothing));
  }
  return document;
}

Result<void> FriendDataStore::download(const UserName& user, std::string& document) {
  return downloadFriendData(settings_, user, document);
}

}  // namespace kinreaders
