#include "frienddata/friend_data_store.h"

#include "frienddata/friend_data_download.h"
#include "platform/text_file.h"

namespace kinreaders {
namespace {

// A name with a path separator or a drive colon would put the file outside the
// working directory, so its document is downloaded at every call instead.
bool canBeCached(const UserName& user) {
  return user.find_first_of("/\\:") == UserName::npos;
}

Result<void> loadFriendDataDocument(const UserName& user, std::string& document) {
  if (!canBeCached(user)) return downloadFriendData(user, document);
  const std::string path = cacheFileName(user);
  // One status query, before any download; a failed query means "no file".
  if (fileEntryExists(path)) return readTextFile(path, document);
  KINREADERS_RETURN_IF_FAILED(downloadFriendData(user, document));
  // A cut-off file would be used unchanged by every later run, so the file appears
  // only once it is complete.
  return writeTextFile(path, document, WriteMode::kWholeOrNothing);
}

}  // namespace

std::string cacheFileName(const UserName& user) { return "friends_" + user + ".txt"; }

Result<void> loadFriendList(const UserName& user, LinkDirection direction, FriendList& list) {
  list.names_.clear();
  KINREADERS_RETURN_IF_FAILED(loadFriendDataDocument(user, list.document_));
  selectFriendNames(list.document_, direction, list.names_);
  return {};
}

}  // namespace kinreaders
