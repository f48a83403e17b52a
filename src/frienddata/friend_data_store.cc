#include "frienddata/friend_data_store.h"

#include "frienddata/friend_data_download.h"
#include "platform/text_file.h"

namespace kinreaders {
namespace {

// A name with a path separator or a drive colon would put the file outside the
// working directory, so its document is downloaded at every call instead.
bool canBeCached(const UserName& user) { return user.find_first_of("/\\:") == UserName::npos; }

}  // namespace

std::string cacheFileName(const UserName& user) { return "friends_" + user + ".txt"; }

Result<FriendDocument> loadFriendDocument(const UserName& user, FriendList& list) {
  list.names_.clear();
  const bool cacheable = canBeCached(user);
  const std::string path = cacheable ? cacheFileName(user) : std::string();
  // One status query, before any download; a failed query means "no file".
  if (cacheable && fileEntryExists(path)) {
    FriendDocument document;
    Result<std::string_view> text = list.cache_reader_.read(path, document.line_ends);
    if (!text.ok()) return text.takeFailure();
    document.text = *text;
    return document;
  }
  KINREADERS_RETURN_IF_FAILED(downloadFriendData(user, list.downloaded_));
  if (cacheable) {
    // A cut-off file would be used unchanged by every later run, so the file appears
    // only once it is complete.
    KINREADERS_RETURN_IF_FAILED(writeTextFile(path, list.downloaded_, WriteMode::kWholeOrNothing));
  }
  // The names come from the text just downloaded; the file is not read back.
  return FriendDocument{list.downloaded_, LineEnds::kLf};
}

Result<void> loadFriendList(const UserName& user, LinkDirection direction, FriendList& list) {
  Result<FriendDocument> document = loadFriendDocument(user, list);
  if (!document.ok()) return document.takeFailure();
  if (document->line_ends == LineEnds::kCrLf) {
    selectFriendNamesCrLf(document->text, direction, list.names_);
  } else {
    selectFriendNames(document->text, direction, list.names_);
  }
  return {};
}

}  // namespace kinreaders
