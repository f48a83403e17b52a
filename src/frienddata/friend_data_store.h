#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_

#include <string>
#include <string_view>
#include <vector>

#include "frienddata/friend_data_lines.h"
#include "platform/result.h"
#include "platform/text_file.h"

// The friend-data cache: one write-once text file "friends_<user>.txt" per user in the
// working directory. A user whose file exists is never downloaded again.
namespace kinreaders {

// The names one user's document holds for one direction. The names view the document
// kept inside, so a FriendList stays where it is; loading into the same one again reuses
// its buffers, so a tally over thousands of friends allocates next to nothing.
class FriendList {
 public:
  FriendList() = default;
  FriendList(const FriendList&) = delete;
  FriendList& operator=(const FriendList&) = delete;

  const std::vector<std::string_view>& names() const { return names_; }
  // The text the names view.
  std::string_view document() const { return document_; }

 private:
  friend Result<void> loadFriendList(const UserName& user, LinkDirection direction,
                                     FriendList& list);

  TextFileReader cache_reader_;
  std::string downloaded_;
  std::vector<std::string_view> names_;
  std::string_view document_;
};

// Fills `list` with the names of `user`'s document for `direction`, in document order,
// duplicates kept. The document comes from the user's cache file; when there is none it
// is downloaded and the cache file written first. Users whose names hold "/", "\" or
// ":" are never cached. Fails when the download, the read or the write of the cache file
// fails; a failed existence test only counts as a missing file.
Result<void> loadFriendList(const UserName& user, LinkDirection direction, FriendList& list);

// "friends_" + user + ".txt".
std::string cacheFileName(const UserName& user);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
