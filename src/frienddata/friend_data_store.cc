#include "frienddata/friend_data_store.h"

#include <utility>

#include "frienddata/friend_data_download.h"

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

}  // namespace

FriendDataStore::FriendDataStore(FriendDataSettings settings) : settings_(std::move(settings)) {}

Result<FriendDocument> FriendDataStore::load(const UserName& user) {
  // The document before this one is done with (see FriendDocument).
  if (downloaded_.capacity() > kKeptBufferBytes) std::string().swap(downloaded_);
  cache_reader_.releaseBuffersAbove(kKeptBufferBytes);
  const bool cacheable = canBeCached(user);
  const std::string path = cacheable ? cacheFileName(user) : std::string();
  // One status query, before any download; a failed query means "no file".
  if (cacheable && fileEntryExists(path)) {
    Result<std::string_view> bytes = cache_reader_.readBytes(path);
    if (!bytes.ok()) return bytes.takeFailure();
    if (decodesToItself(*bytes)) return FriendDocument(*bytes, true);
    Result<std::string_view> text = cache_reader_.decode(path);
    if (!text.ok()) return text.takeFailure();
    return FriendDocument(*text, false);
  }
  KINREADERS_RETURN_IF_FAILED(download(user, downloaded_));
  if (cacheable) {
    // A cut-off file would be used unchanged by every later run, so the file appears
    // only once it is complete.
    KINREADERS_RETURN_IF_FAILED(cache_writer_.write(path, downloaded_, WriteMode::kWholeOrNothing));
  }
  // The names come from the text just downloaded; the file is not read back.
  return FriendDocument(downloaded_, false);
}

Result<void> FriendDataStore::download(const UserName& user, std::string& document) {
  return downloadFriendData(settings_, user, document);
}

}  // namespace kinreaders
