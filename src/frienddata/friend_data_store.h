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

// One user's document as the store obtained it: the text and how its lines end.
struct FriendDocument {
  std::string_view text;
  LineEnds line_ends = LineEnds::kLf;
};

// The names one user's document holds for one direction. The names view the document
// kept inside, so a FriendList stays where it is; loading into the same one again reuses
// its buffers, so a tally over thousands of friends allocates next to nothing.
class FriendList {
 public:
  FriendList() = default;
  FriendList(const FriendList&) = delete;
  FriendList& operator=(const FriendList&) = delete;

  const std::vector<std::string_view>& names() const { return names_; }

 private:
  friend Result<FriendDocument> loadFriendDocument(const UserName& user, FriendList& list);
  friend Result<void> loadFriendList(const UserName& user, LinkDirection direction,
                                     FriendList& list);

  TextFileReader cache_reader_;
  std::string downloaded_;
  std::vector<std::string_view> names_;
};

// Fills `list` with the names of `user`'s document for `direction`, in document order,
// duplicates kept. The document comes from the user's cache file; when there is none it
// is downloaded and the cache file written first. Users whose names hold "/", "\" or
// ":" are never cached. Fails when the download, the read or the write of the cache file
// fails; a failed existence test only counts as a missing file.
Result<void> loadFriendList(const UserName& user, LinkDirection direction, FriendList& list);

// Obtains `user`'s document as loadFriendList does, with the same cache use, writes and
// failures, but selects no names: the list's names are left empty. The text lives in
// the list's buffers until it is loaded again.
Result<FriendDocument> loadFriendDocument(const UserName& user, FriendList& list);

// Calls `take_name(name)` for each name of `document` for `direction`: the names that
// loadFriendList gives for the same document, in the same order.
template <typename TakeName>
void forEachFriendName(const FriendDocument& document, LinkDirection direction,
                       TakeName&& take_name) {
  if (document.line_ends == LineEnds::kCrLf) {
    forEachFriendName<true>(document.text, direction, take_name);
  } else {
    forEachFriendName<false>(document.text, direction, take_name);
  }
}

// "friends_" + user + ".txt".
std::string cacheFileName(const UserName& user);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
