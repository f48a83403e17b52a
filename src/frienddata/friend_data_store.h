#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_

#include <string>
#include <string_view>

#include "frienddata/friend_data_lines.h"
#include "frienddata/friend_data_settings.h"
#include "platform/result.h"
#include "platform/text_file.h"
#include "platform/vocabulary.h"

// The friend-data cache: one write-once text file "friends_<user>.txt" per user in the
// working directory. A user whose file exists is never downloaded again.
namespace kinreaders {

// One user's friend-data document, as the store obtained it, valid until the store's
// next load (see FriendDataStore::load).
class FriendDocument {
 public:
  // The document's first line without its line end (an LF and a CR before it), the same
  // whether the document was downloaded or read back from a cache file.
  std::string_view firstLine() const {
    std::string_view line = text_.substr(0, text_.find('\n'));
    if (line.size() == text_.size()) return line;
    // As stored, the document's line end became CR LF: that CR goes first.
    if (crlf_line_ends_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // Calls `take_name(name)` with a NameInText for each name of the document for
  // `direction`, in document order, duplicates kept: the name views the document, which
  // may be read up to its end.
  template <typename TakeName>
  void forEachName(LinkDirection direction, TakeName&& take_name) const {
    const char* const text_end = text_.data() + text_.size();
    const auto take = [&take_name, text_end](std::string_view name) {
      take_name(NameInText{name, text_end});
    };
    if (crlf_line_ends_) {
      forEachFriendName<true>(text_, direction, take);
    } else {
      forEachFriendName<false>(text_, direction, take);
    }
  }

 private:
  friend class FriendDataStore;

  FriendDocument(std::string_view text, bool crlf_line_ends)
      : text_(text), crlf_line_ends_(crlf_line_ends) {}

  std::string_view text_;
  // A cache file all ASCII is used as stored, its lines still ending in CR LF: this saves
  // a pass and a copy over every cache file read.
  bool crlf_line_ends_;
};

// Whose document is loaded: a friend's may be anything the service sent, while the
// subject's must not be the service's refusal of the user.
enum class DocumentOwner { kFriend, kSubject };

// Obtains friend-data documents, from the cache or else from the friend-data service.
// Loading one document after another reuses the store's buffers, so a tally over
// thousands of friends allocates next to nothing; only the buffers of a document of
// megabytes are let go when the next load starts.
class FriendDataStore {
 public:
  explicit FriendDataStore(FriendDataSettings settings);
  FriendDataStore(const FriendDataStore&) = delete;
  FriendDataStore& operator=(const FriendDataStore&) = delete;
  virtual ~FriendDataStore() = default;

  // The document of `user`. It views the store's buffers, which the next call reuses:
  // the document and every name it gave are invalid once load is called again. It comes
  // from the user's cache file; when there is none it is downloaded and the cache file
  // written first. Users whose names hold "/", "\" or
  // ":" are never cached. Fails when the download, the read or the write of the cache
  // file fails; a failed existence test only counts as a missing file.
  //
  // For the subject, a document whose first line begins with "!" (the service answers
  // so, with status 200, for a user it does not know) fails with ErrorService: that line
  // (its first 200 characters), " - " and the friend-data URL. Downloaded, such a
  // document is not cached; a cache file that holds one stays as it is.
  Result<FriendDocument> load(const UserName& user, DocumentOwner owner = DocumentOwner::kFriend);

 protected:
  // Replaces `document` with `user`'s document from the friend-data service, as
  // downloadFriendData does. Virtual so that tests can script and record downloads.
  virtual Result<void> download(const UserName& user, std::string& document);

 private:
  FriendDataSettings settings_;
  TextFileReader cache_reader_;
  TextFileWriter cache_writer_;
  std::string downloaded_;
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
