#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/vocabulary.h"
#include "frienddata/connection_pacer.h"
#include "frienddata/friend_data_lines.h"
#include "frienddata/friend_data_settings.h"
#include "platform/text_file.h"

// The friend-data cache: one write-once text file per user in the working directory,
// named by the service (friendDataCacheFileName: "friends_<user>.txt" for the journal
// service). A user whose file exists is never downloaded again.
namespace kinreaders {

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

  // Calls `take_name(name)` with a NameInText for each name of `user`'s document for
  // `direction`, in document order, duplicates kept. A name views the store's buffers:
  // it may be read up to its readable end, but only during its own call, so `take_name`
  // copies what it keeps (and loads nothing from this store, which would reuse them).
  // The document comes from the user's cache file; when there is none it is downloaded
  // and the cache file written first. Users whose names hold "/", "\" or ":", or whose
  // cache file name would be longer than 255 bytes, are never cached. Fails, before any name is
  // taken, when the download, the read or the write of the cache file fails; a directory
  // under the cache file's name, or an entry whose status cannot be queried, only counts as
  // a missing file. A cache file that no run could have written (not a regular
  // file, or larger than the longest answer becomes) fails the read and stays as it is. A written
  // cache file is on the disk before the next download.
  //
  // For the subject, a document whose first line begins with "!" (the journal service
  // answers so, with status 200, for a user it does not know; Dreamwidth's answer for an
  // account that is gone becomes such a line) fails with ErrorService: that line (its
  // first 200 characters), " - " and the friend-data URL. Downloaded, such a
  // document is not cached; a cache file that holds one stays as it is.
  template <typename TakeName>
  Result<void> forEachName(const UserName& user, DocumentOwner owner, LinkDirection direction,
                           TakeName&& take_name) {
    Result<LoadedDocument> document = load(user, owner);
    if (!document.ok()) return document.takeFailure();
    const std::string_view text = document->text;
    const char* const text_end = text.data() + text.size();
    const auto take = [&take_name, text_end](std::string_view name) {
      take_name(NameInText{name, text_end});
    };
    forEachFriendName(text, document->crlf_line_ends, direction, take);
    return {};
  }

 protected:
  // Replaces `document` with `user`'s document from the friend-data service, as
  // downloadFriendData does, its connections spaced by the settings' least interval
  // across the store's life: one store is one run. Virtual so that tests can script and record
  // downloads.
  virtual Result<void> download(const UserName& user, std::string& document);
  // The writer of the cache files. Virtual so that tests can make the writes fail.
  virtual TextFileWriter& cacheWriter() { return cache_writer_; }

 private:
  // A document as loaded, viewing the store's buffers until the next load.
  struct LoadedDocument {
    std::string_view text;
    // A cache file all ASCII is used as stored, its lines still ending in CR LF: this
    // saves a pass and a copy over every cache file read.
    bool crlf_line_ends;
  };

  // `user`'s document, obtained and checked as forEachName says; the next load reuses the
  // buffers it views.
  Result<LoadedDocument> load(const UserName& user, DocumentOwner owner);

  FriendDataSettings settings_;
  // When the run's last connection started.
  ConnectionPacer pacer_;
  TextFileReader cache_reader_;
  TextFileWriter cache_writer_;
  std::string downloaded_;
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_STORE_H_
