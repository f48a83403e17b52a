#include "frienddata/friend_data_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace kinreaders {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// Appends to `names` the names of `user`'s document for `direction`, taken from `store`
// as `owner`'s.
Result<void> collect(FriendDataStore& store, const UserName& user, DocumentOwner owner,
                     LinkDirection direction, Names& names) {
  return store.forEachName(user, owner, direction, [&names](NameInText name) {
    // A tally may read up to the readable end: never short of the name's own end.
    EXPECT_LE(name.name.data() + name.name.size(), name.readable_end);
    names.emplace_back(name.name);
  });
}

// Runs each test inside a fresh empty working directory.
class FriendDataStoreTest : public WorkingDirectoryTest {
 protected:
  // The names of the friend `user`'s document for `direction`, taken from `store`.
  static Names load(FriendDataStore& store, const UserName& user, LinkDirection direction) {
    Names names;
    Result<void> loaded = collect(store, user, DocumentOwner::kFriend, direction, names);
    EXPECT_TRUE(loaded.ok()) << renderFailureMessage(loaded.failure());
    return names;
  }
};

TEST_F(FriendDataStoreTest, ACachedUserCausesNoDownload) {
  putBytes("friends_alice.txt", "# Note\r\n> bob\r\n< carol\r\n> dave\r\r\n");
  RecordingStore store(RecordingStore::Documents{{"alice", "> downloaded\n"}});
  EXPECT_EQ((Names{"bob", "dave\r"}), load(store, "alice", LinkDirection::kReads));
  EXPECT_EQ(Names{"carol"}, load(store, "alice", LinkDirection::kReadBy));
  EXPECT_TRUE(store.downloads().empty());
}

TEST_F(FriendDataStoreTest, AnEmptyCacheFileHoldsNoNames) {
  putBytes("friends_.txt", "");
  RecordingStore store;
  EXPECT_TRUE(load(store, "", LinkDirection::kReads).empty());
  EXPECT_TRUE(store.downloads().empty());
}

// An uncached user is downloaded once: the document goes to "friends_<user>.txt", the
// user name verbatim, with CR LF line ends, and every later load reads that file.
TEST_F(FriendDataStoreTest, ADownloadedDocumentIsCachedUnderTheVerbatimName) {
  RecordingStore store(RecordingStore::Documents{{" Bob ", "> x\n< y\r\n> z"}, {"", "> e\n"}});
  EXPECT_EQ((Names{"x", "z"}), load(store, " Bob ", LinkDirection::kReads));
  EXPECT_EQ("> x\r\n< y\r\r\n> z", bytesOf("friends_ Bob .txt"));
  EXPECT_EQ(Names{"y\r"}, load(store, " Bob ", LinkDirection::kReadBy));
  EXPECT_EQ(Names{"e"}, load(store, "", LinkDirection::kReads));
  EXPECT_EQ("> e\r\n", bytesOf("friends_.txt"));
  EXPECT_EQ((std::vector<UserName>{" Bob ", ""}), store.downloads());
}

// The names view the store's buffers: loading another document replaces the one before
// whole, however long it was and however it was obtained.
TEST_F(FriendDataStoreTest, EachLoadGivesOnlyItsOwnDocument) {
  putBytes("friends_a.txt", "> one\r\n> two\r\n");
  putBytes("friends_b.txt", "> three\r\n");
  RecordingStore store(RecordingStore::Documents{{"c", "> four\n> five\n"}, {"d", "> six\n"}});
  EXPECT_EQ((Names{"one", "two"}), load(store, "a", LinkDirection::kReads));
  EXPECT_EQ(Names{"three"}, load(store, "b", LinkDirection::kReads));
  EXPECT_EQ((Names{"four", "five"}), load(store, "c", LinkDirection::kReads));
  EXPECT_EQ(Names{"six"}, load(store, "d", LinkDirection::kReads));
}

// The buffers of a document of megabytes are let go at the next load, while the short
// ones stay: whichever path each load takes, it must give its own document whole.
TEST_F(FriendDataStoreTest, LongDocumentsAmongShortOnesGiveTheirOwnNames) {
  const std::string filler = "# " + std::string(5 << 20, 'x') + "\n";
  std::string accented_bytes = "# ";
  while (accented_bytes.size() < (5u << 20)) accented_bytes += "\xc3\xa9";
  putBytes("friends_a.txt", "> one\r\n");
  putBytes("friends_accented.txt", accented_bytes + "\r\n> end\r\n");
  RecordingStore store(RecordingStore::Documents{{"long", filler + "> tail\n"}, {"b", "> two\n"}});
  for (int round = 0; round < 2; ++round) {
    // Downloaded, then read from its file; short ones before and after each long one.
    EXPECT_EQ(Names{"tail"}, load(store, "long", LinkDirection::kReads));
    EXPECT_EQ(Names{"one"}, load(store, "a", LinkDirection::kReads));
    EXPECT_EQ(Names{"end"}, load(store, "accented", LinkDirection::kReads));
    EXPECT_EQ(Names{"end"}, load(store, "accented", LinkDirection::kReads));
    EXPECT_EQ(Names{"two"}, load(store, "b", LinkDirection::kReads));
  }
  EXPECT_EQ((std::vector<UserName>{"long", "b"}), store.downloads());
}

// A file kept as it is (CR LF) or a decoded one (LF) gives the same names as the
// document downloaded: a CR that is not part of a line end stays in its name, and the
// last line needs no line end.
TEST_F(FriendDataStoreTest, CachedAndDownloadedDocumentsGiveTheSameNames) {
  static const struct {
    UserName user;
    std::string document;
    Names reads;
    Names read_by;
  } kCases[] = {
      {"plain", "# Note\n> bob\n< carol\n> dave\r\n<\n> x", {"bob", "dave\r", "x"}, {"carol", ""}},
      // Not ASCII, so decoded, whatever the code page; the names are ASCII all the same.
      {"accent", "# caf\xc3\xa9\n> b\n< carol\r\n> dave\n", {"b", "dave"}, {"carol\r"}},
  };
  for (const auto& c : kCases) {
    RecordingStore store(RecordingStore::Documents{{c.user, c.document}});
    // Downloaded, then read back from the file just written.
    EXPECT_EQ(c.reads, load(store, c.user, LinkDirection::kReads)) << c.user;
    EXPECT_EQ(c.reads, load(store, c.user, LinkDirection::kReads)) << c.user;
    EXPECT_EQ(c.read_by, load(store, c.user, LinkDirection::kReadBy)) << c.user;
    EXPECT_EQ(std::vector<UserName>{c.user}, store.downloads()) << c.user;
  }
}

TEST_F(FriendDataStoreTest, NamesThatWouldLeaveTheDirectoryAreNeverCached) {
  // A file standing under such a name must not be used: the store downloads at every
  // load instead, and writes nothing.
  fs::create_directory("friends_a");
  putBytes("friends_a/b.txt", "> x\r\n");
  RecordingStore store(
      RecordingStore::Documents{{"a/b", "> y\n"}, {"a\\b", "> y\n"}, {"c:d", "> y\n"}});
  for (const UserName user : {"a/b", "a\\b", "c:d", "a/b"}) {
    EXPECT_EQ(Names{"y"}, load(store, user, LinkDirection::kReads)) << user;
  }
  EXPECT_EQ((std::vector<UserName>{"a/b", "a\\b", "c:d", "a/b"}), store.downloads());
  EXPECT_EQ("> x\r\n", bytesOf("friends_a/b.txt"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator("."), fs::directory_iterator()));
}

// A cache file name ("friends_", the name, ".txt") of at most 255 bytes of UTF-8 is
// cached; a longer one would fail every write, so its document is downloaded at every
// load instead, and nothing is written.
TEST_F(FriendDataStoreTest, NamesTooLongForAFileNameAreNeverCached) {
  const UserName two_bytes_243 = [] {
    UserName name = "x";
    for (int i = 0; i < 121; ++i) name += "\xC3\xA9";
    return name;
  }();
  const UserName two_bytes_244 = two_bytes_243 + "y";
  const std::vector<std::pair<UserName, bool>> cases = {
      {std::string(243, 'a'), true},   {std::string(244, 'b'), false},
      {std::string(5000, 'c'), false}, {two_bytes_243, true},
      {two_bytes_244, false},
  };
  for (const auto& [user, cached] : cases) {
    SCOPED_TRACE(testing::Message() << user.size() << " bytes");
    RecordingStore store(RecordingStore::Documents{{user, "> y\n"}});
    EXPECT_EQ(Names{"y"}, load(store, user, LinkDirection::kReads));
    EXPECT_EQ(Names{"y"}, load(store, user, LinkDirection::kReads));
    EXPECT_EQ(cached ? 1u : 2u, store.downloads().size());
    EXPECT_EQ(cached ? 1 : 0, std::distance(fs::directory_iterator("."), fs::directory_iterator()));
    if (cached) {
      EXPECT_TRUE(fs::remove(fs::u8path("friends_" + user + ".txt")));
    }
  }
}

// The service answers a user it does not know with a document whose first line begins
// with "!". The subject's fails with that line, whether downloaded (and then not
// cached) or read from a cache file (which stays as it is); a friend's is a document
// like any other, cached.
TEST_F(FriendDataStoreTest, TheServicesRefusalOfTheSubjectFailsAndIsNeverCached) {
  // A refusal longer than the cut, of one-byte characters and of two-byte ones (the
  // document is text: U+00E9, two bytes of UTF-8), and what the failure keeps of each.
  std::string long_line = "!", long_line_cut = "!", accented = "!", accented_cut = "!";
  long_line.append(250, 'x');
  long_line_cut.append(199, 'x');
  for (int i = 0; i < 250; ++i) accented += "\xc3\xa9";
  for (int i = 0; i < 199; ++i) accented_cut += "\\233";
  const struct {
    std::string document;
    std::string printed;  // the line as the failure shows it
  } kCases[] = {
      {"! invalid user, or no such user\n", "! invalid user, or no such user"},
      {"! crlf\r\n> a\n", "! crlf"},
      {"!", "!"},
      {"! last\r", "! last\\r"},
      {"! caf\xc3\xa9 \"q\" \x1b\t\r\r\n", "! caf\\233 \\\"q\\\" \\ESC\\t\\r"},
      {long_line + "\n", long_line_cut},
      // Cut by characters, never inside one.
      {accented, accented_cut},
  };
  UserName user = "u";
  for (const auto& c : kCases) {
    user += 'u';
    const std::string path = "friends_" + user + ".txt";
    const std::string failure = "user error (ErrorService \"" + c.printed +
                                " - http://127.0.0.1:1/misc/fdata.bml?user=" + user + "\")";
    RecordingStore store(RecordingStore::Documents{{user, c.document}});
    // A refused document gives none of its names, downloaded or read back.
    Names subject_names;
    Result<void> downloaded =
        collect(store, user, DocumentOwner::kSubject, LinkDirection::kReads, subject_names);
    ASSERT_FALSE(downloaded.ok()) << user;
    EXPECT_EQ(failure, renderFailureMessage(downloaded.failure()));
    EXPECT_EQ(ExchangeKind::kService, downloaded.failure().exchangeKind());
    EXPECT_TRUE(fs::is_empty(".")) << user;

    Names friend_names;
    Result<void> as_friend =
        collect(store, user, DocumentOwner::kFriend, LinkDirection::kReads, friend_names);
    ASSERT_TRUE(as_friend.ok()) << renderFailureMessage(as_friend.failure());
    const std::string cached = bytesOf(path);
    Result<void> read_back =
        collect(store, user, DocumentOwner::kSubject, LinkDirection::kReads, subject_names);
    ASSERT_FALSE(read_back.ok()) << user;
    EXPECT_EQ(failure, renderFailureMessage(read_back.failure()));
    EXPECT_TRUE(subject_names.empty()) << user;
    EXPECT_EQ(cached, bytesOf(path));
    EXPECT_EQ((std::vector<UserName>{user, user}), store.downloads());
    fs::remove(path);
  }
}

TEST_F(FriendDataStoreTest, OnlyAFirstLineBeginningWithTheMarkIsARefusal) {
  for (const std::string document :
       {"", "# Note\n! second\n", "\n! after an empty line", " ! indented\n", "> a\n< !b\n"}) {
    RecordingStore store(RecordingStore::Documents{{"me", document}});
    Names names;
    EXPECT_TRUE(collect(store, "me", DocumentOwner::kSubject, LinkDirection::kReads, names).ok())
        << document;
    EXPECT_TRUE(collect(store, "me", DocumentOwner::kSubject, LinkDirection::kReads, names).ok())
        << document;
    EXPECT_EQ(std::vector<UserName>{"me"}, store.downloads()) << document;
    fs::remove("friends_me.txt");
  }
}

TEST_F(FriendDataStoreTest, AFailedDownloadWritesNoCacheFile) {
  RecordingStore store;
  Names names;
  Result<void> loaded =
      collect(store, "alice", DocumentOwner::kFriend, LinkDirection::kReads, names);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ("download: failed (no document scripted)", renderFailureMessage(loaded.failure()));
  EXPECT_TRUE(fs::is_empty("."));
}

// A cache file whose data or name could not be put on the disk is a failed write: no file
// is left, neither the temporary one nor one under the cache file's name, and the next
// load downloads the document again.
TEST_F(FriendDataStoreTest, AFailedFlushLeavesNoCacheFile) {
  for (const auto step : {FlushFailingWriter::Step::kData, FlushFailingWriter::Step::kMovedEntry}) {
    FlushFailingWriter failing_writer(step);
    RecordingStore store(RecordingStore::Documents{{"alice", "> bob\n"}});
    store.writeCacheFilesWith(failing_writer);
    Names names;
    Result<void> loaded =
        collect(store, "alice", DocumentOwner::kFriend, LinkDirection::kReads, names);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(renderFailureMessage(
                  Failure::fromErrorNumber("friends_alice.txt", "commitAndReleaseBuffer", EIO)),
              renderFailureMessage(loaded.failure()));
    EXPECT_EQ(FailureKind::kHardwareFault, loaded.failure().kind());
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(fs::is_empty("."));

    TextFileWriter writer;
    store.writeCacheFilesWith(writer);
    EXPECT_EQ(Names{"bob"}, load(store, "alice", LinkDirection::kReads));
    EXPECT_EQ("> bob\r\n", bytesOf("friends_alice.txt"));
    EXPECT_EQ((std::vector<UserName>{"alice", "alice"}), store.downloads());
    fs::remove("friends_alice.txt");
  }
}

// A cache file larger than the longest answer can become, in any code page, was written by
// no run: it is refused before it is read, left as it is, and not downloaded instead.
TEST_F(FriendDataStoreTest, ACacheFileLargerThanAnyRunWritesIsRefusedAndKept) {
  {
    std::ofstream sparse("friends_big.txt", std::ios::binary);
    sparse.seekp((std::streamoff{128} << 20) * 8);
    sparse.put('\n');
  }
  RecordingStore store(RecordingStore::Documents{{"big", "> x\n"}});
  Names names;
  Result<void> loaded = collect(store, "big", DocumentOwner::kFriend, LinkDirection::kReads, names);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(
      "friends_big.txt: hGetContents: resource exhausted (larger than any friend-data document)",
      renderFailureMessage(loaded.failure()));
  EXPECT_EQ((std::uintmax_t{128} << 23) + 1, fs::file_size("friends_big.txt"));
  EXPECT_TRUE(store.downloads().empty());
}

// The store's own download asks the scheme and host of its settings; a name the URL
// refuses shows them without any connection.
TEST_F(FriendDataStoreTest, DownloadsFromTheSettingsHost) {
  FriendDataStore store(FriendDataSettings{
      {"https", 443}, "friends.example.test:8443", "kinreaders-test/1.0", {2, 2, 60}});
  Names names;
  Result<void> loaded = collect(store, "a b", DocumentOwner::kFriend, LinkDirection::kReads, names);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(
      "getRequest: Not a valid URL - https://friends.example.test:8443/misc/fdata.bml?user=a b",
      renderFailureMessage(loaded.failure()));
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace kinreaders
