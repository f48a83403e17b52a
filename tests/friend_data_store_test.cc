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

// Runs each test inside a fresh empty working directory. The unit tests' friend-data
// host is 127.0.0.1:1, where nothing listens, so any download fails at once.
class FriendDataStoreTest : public WorkingDirectoryTest {
 protected:
  static std::vector<std::string> load(const UserName& user, LinkDirection direction) {
    FriendList list;
    Result<void> loaded = loadFriendList(user, direction, list);
    EXPECT_TRUE(loaded.ok()) << renderFailureMessage(loaded.failure());
    return std::vector<std::string>(list.names().begin(), list.names().end());
  }
};

TEST_F(FriendDataStoreTest, CacheFileNameIsTheUserNameVerbatim) {
  EXPECT_EQ("friends_alice.txt", cacheFileName("alice"));
  EXPECT_EQ("friends_.txt", cacheFileName(""));
  EXPECT_EQ("friends_ Bob .txt", cacheFileName(" Bob "));
}

TEST_F(FriendDataStoreTest, ReadsNamesFromThePresentCacheFile) {
  putBytes("friends_alice.txt", "# Note\r\n> bob\r\n< carol\r\n> dave\r\r\n");
  EXPECT_EQ((std::vector<std::string>{"bob", "dave\r"}), load("alice", LinkDirection::Reads));
  EXPECT_EQ(std::vector<std::string>{"carol"}, load("alice", LinkDirection::ReadBy));
}

TEST_F(FriendDataStoreTest, AnEmptyCacheFileHoldsNoNames) {
  putBytes("friends_.txt", "");
  EXPECT_TRUE(load("", LinkDirection::Reads).empty());
}

TEST_F(FriendDataStoreTest, ReusingAListReplacesItsNames) {
  putBytes("friends_a.txt", "> one\r\n> two\r\n");
  putBytes("friends_b.txt", "> three\r\n");
  FriendList list;
  ASSERT_TRUE(loadFriendList("a", LinkDirection::Reads, list).ok());
  ASSERT_TRUE(loadFriendList("b", LinkDirection::Reads, list).ok());
  EXPECT_EQ(std::vector<std::string_view>{"three"}, list.names());
}

// The tally takes the document and cuts its names itself, from a file kept as it is
// (CR LF) or from a decoded one (LF): a CR that is not part of a line end stays in its
// name, and the last line needs no line end.
TEST_F(FriendDataStoreTest, NamesCutFromTheDocumentAreTheListsNames) {
  putBytes("friends_plain.txt", "# Note\r\n> bob\r\n< carol\r\n> dave\r\r\n<\r\n> x");
  // Not ASCII, so decoded, whatever the code page; the names are ASCII all the same.
  putBytes("friends_accent.txt", "# caf\xc3\xa9\r\n> b\r\n< carol\r\r\n> dave\r\n");
  static const struct {
    UserName user;
    LinkDirection direction;
    std::vector<std::string> names;
  } kCases[] = {
      {"plain", LinkDirection::Reads, {"bob", "dave\r", "x"}},
      {"plain", LinkDirection::ReadBy, {"carol", ""}},
      {"accent", LinkDirection::Reads, {"b", "dave"}},
      {"accent", LinkDirection::ReadBy, {"carol\r"}},
  };
  for (const auto& c : kCases) {
    FriendList list;
    Result<FriendDocument> document = loadFriendDocument(c.user, list);
    ASSERT_TRUE(document.ok()) << renderFailureMessage(document.failure());
    EXPECT_TRUE(list.names().empty());
    std::vector<std::string> cut;
    forEachFriendName(*document, c.direction,
                      [&cut](std::string_view name) { cut.emplace_back(name); });
    EXPECT_EQ(c.names, cut) << c.user;
    EXPECT_EQ(c.names, load(c.user, c.direction)) << c.user;
  }
}

TEST_F(FriendDataStoreTest, NamesThatWouldLeaveTheDirectoryAreNeverCached) {
  // A file standing under such a name must not be used: the store downloads instead,
  // which fails here, and writes nothing.
  for (const UserName user : {"a/b", "a\\b", "c:d"}) {
    FriendList list;
    EXPECT_FALSE(loadFriendList(user, LinkDirection::Reads, list).ok()) << user;
  }
  fs::create_directory("friends_a");
  putBytes("friends_a/b.txt", "> x\r\n");
  FriendList list;
  EXPECT_FALSE(loadFriendList("a/b", LinkDirection::Reads, list).ok());
}

TEST_F(FriendDataStoreTest, AFailedDownloadWritesNoCacheFile) {
  FriendList list;
  EXPECT_FALSE(loadFriendList("alice", LinkDirection::Reads, list).ok());
  EXPECT_FALSE(loadFriendDocument("alice", list).ok());
  EXPECT_FALSE(fs::exists("friends_alice.txt"));
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace kinreaders
