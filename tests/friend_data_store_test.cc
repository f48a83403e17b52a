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
  EXPECT_FALSE(fs::exists("friends_alice.txt"));
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace kinreaders
