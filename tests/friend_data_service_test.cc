/*
 * Checks the choice between the journal service and Dreamwidth at each step of a download. It
 * covers reading the service setting, turning a user name into a Dreamwidth host label, building
 * requests, naming cache files, turning HTTP answers into documents or failures, and caching
 * through a store. Requests come from `friendDataRequest` given settings from
 * `dreamwidthSettings`. `exchangeFriendData` then reads a `ScriptedStream` fed every split of an
 * answer. The store checks use a `RecordingStore` in a fresh working directory.
 */
#include "frienddata/friend_data_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frienddata/friend_data_download.h"
#include "frienddata/http_request.h"
#include "test_support.h"

namespace kinreaders {
namespace {

// The service is set after the aggregate is built; settings that never set it, as in the journal
// request test, are expected to behave as the journal service.
FriendDataSettings dreamwidthSettings(std::string host, PeerScheme scheme = {"https", 443}) {
  FriendDataSettings settings{scheme, std::move(host), "kinreaders-test/1.0", {2, 2, 60}};
  settings.service = FriendDataService::kDreamwidth;
  return settings;
}

// Names match exactly: "Dreamwidth" with a capital and the empty string give no service, and each
// service's name maps back to that service.
TEST(FriendDataServiceTest, TheSettingNamesEachService) {
  EXPECT_EQ(FriendDataService::kLiveJournal, friendDataServiceNamed("livejournal"));
  EXPECT_EQ(FriendDataService::kDreamwidth, friendDataServiceNamed("dreamwidth"));
  EXPECT_EQ(std::nullopt, friendDataServiceNamed("Dreamwidth"));
  EXPECT_EQ(std::nullopt, friendDataServiceNamed(""));
  EXPECT_EQ("livejournal", friendDataServiceName(FriendDataService::kLiveJournal));
  EXPECT_EQ("dreamwidth", friendDataServiceName(FriendDataService::kDreamwidth));
}

// A name typed with "-" or "_", in either letter case, asks the same host; a name that
// cannot form a host label asks none.
TEST(FriendDataServiceTest, DreamwidthLabels) {
  // From these cases, an underscore becomes a hyphen and upper case folds to lower. One letter is
  // enough, 25 characters pass and 26 fail. A separator may not start or end the name, though a
  // doubled one inside passes as "--". Space, dot, slash, percent and non-ASCII bytes leave no
  // label.
  static const struct {
    const char* name;
    const char* label;  // null: none
  } kCases[] = {
      {"alice", "alice"},
      {"alice_b", "alice-b"},
      {"alice-b", "alice-b"},
      {"Alice_B", "alice-b"},
      {"a", "a"},
      {"ext_1234", "ext-1234"},
      {"a__b", "a--b"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
      {"", nullptr},
      {"abcdefghijklmnopqrstuvwxyz", nullptr},
      {"_alice", nullptr},
      {"alice_", nullptr},
      {"-alice", nullptr},
      {"alice-", nullptr},
      {"_", nullptr},
      {"a b", nullptr},
      {"a.b", nullptr},
      {"a/b", nullptr},
      {"b\xc3\xa9", nullptr},
      {"a%41", nullptr},
  };
  // A null `label` in the table means no label is expected; the name is streamed so a failing case
  // can be told apart.
  for (const auto& c : kCases) {
    const std::optional<std::string> label = dreamwidthLabel(c.name);
    if (c.label == nullptr) {
      EXPECT_EQ(std::nullopt, label) << c.name;
    } else {
      EXPECT_EQ(c.label, label) << c.name;
    }
  }
}

TEST(FriendDataServiceTest, DreamwidthRequestsAskTheAccountsOwnHost) {
  // The host setting keeps its port in both URL and authority, and the target is "/data/edges"
  // whatever the name. A name that fails still shows in the URL as lower-cased and hyphenated:
  // "_x_" gives "-x-" and "A b" gives "a b", with `valid` false.
  static const struct {
    const char* host;
    PeerScheme scheme;
    const char* name;
    const char* url;
    const char* authority;
    bool valid;
  } kCases[] = {
      {"dreamwidth.org",
       {"https", 443},
       "alice_b",
       "https://alice-b.dreamwidth.org/data/edges",
       "alice-b.dreamwidth.org",
       true},
      {"dw.test:48610",
       {"http", 80},
       "Bob",
       "http://bob.dw.test:48610/data/edges",
       "bob.dw.test:48610",
       true},
      // The URL of a name that fails shows the name as the label would.
      {"dreamwidth.org",
       {"https", 443},
       "_x_",
       "https://-x-.dreamwidth.org/data/edges",
       "-x-.dreamwidth.org",
       false},
      {"dreamwidth.org",
       {"https", 443},
       "A b",
       "https://a b.dreamwidth.org/data/edges",
       "a b.dreamwidth.org",
       false},
  };
  for (const auto& c : kCases) {
    const FriendDataRequest request =
        friendDataRequest(dreamwidthSettings(c.host, c.scheme), c.name);
    EXPECT_EQ(c.url, request.url);
    EXPECT_EQ(c.authority, request.authority);
    EXPECT_EQ("/data/edges", request.target);
    EXPECT_EQ(c.valid, request.valid) << c.name;
  }
  // The Dreamwidth head has the same four fields in the same order as the journal head, with the
  // account's own host in Host.
  EXPECT_EQ(
      "GET /data/edges HTTP/1.1\r\nConnection: close\r\nUser-Agent: kinreaders-test/1.0\r\n"
      "Host: alice-b.dw.test:48610\r\nContent-Length: 0\r\n\r\n",
      getRequestHead("/data/edges", "alice-b.dw.test:48610", "kinreaders-test/1.0"));
}

TEST(FriendDataServiceTest, JournalServiceRequestsAreAsEver) {
  const FriendDataSettings settings{
      {"http", 80}, "www.livejournal.com", "kinreaders-test/1.0", {2, 2, 60}};
  // "a b" is refused and "a#b" passes `isValidUrlUserName`. Either way, the URL, authority and
  // head match the journal builders, and the authority is the host setting unchanged.
  for (const char* name : {"bob", "a b", "a#b"}) {
    const FriendDataRequest request = friendDataRequest(settings, name);
    EXPECT_EQ(friendDataUrl("http", "www.livejournal.com", name), request.url);
    EXPECT_EQ("www.livejournal.com", request.authority);
    EXPECT_EQ(isValidUrlUserName(name), request.valid);
    EXPECT_EQ(friendDataRequestHead("www.livejournal.com", "kinreaders-test/1.0", name),
              getRequestHead(request.target, request.authority, "kinreaders-test/1.0"));
  }
}

// Journal files keep the name verbatim. Dreamwidth files fold case and use underscores, so
// "alice_b", "alice-b" and "Alice-B" share one file.
TEST(FriendDataServiceTest, EachServiceHasCacheFilesOfItsOwn) {
  static const struct {
    FriendDataService service;
    const char* name;
    const char* file;
  } kCases[] = {
      {FriendDataService::kLiveJournal, "alice_b", "friends_alice_b.txt"},
      {FriendDataService::kLiveJournal, "Alice-B", "friends_Alice-B.txt"},
      {FriendDataService::kDreamwidth, "alice_b", "dreamwidth_alice_b.txt"},
      {FriendDataService::kDreamwidth, "alice-b", "dreamwidth_alice_b.txt"},
      {FriendDataService::kDreamwidth, "Alice-B", "dreamwidth_alice_b.txt"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.file, friendDataCacheFileName(c.service, c.name)) << c.name;
  }
}

// The Content-Length always equals the body's size, so each answer built here arrives whole.
std::string answer(const std::string& status_line, const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\nContent-Type: application/json; charset=utf-8\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The whole exchange of a Dreamwidth download, cut at every byte: which answers give a
// document, and which fail as today.
TEST(FriendDataServiceTest, DreamwidthAnswersBecomeDocumentsOrFailures) {
  const FriendDataRequest request =
      friendDataRequest(dreamwidthSettings("dw.test:1", {"http", 80}), "alice");
  // From these cases, a 200 answer maps "watched" ids to "> name" lines and "watched_by" ids to "<
  // name" lines. Id 3 has no "accounts" entry and gives no line. A 404, 410 or 403 whose JSON
  // "error" names the account becomes a "!" refusal document. Other error bodies, a 500, a
  // redirect (its Location added), broken JSON and a body cut short all fail.
  static const struct {
    std::string response;
    const char* document;  // null: fails with `failure`
    const char* failure;
  } kCases[] = {
      {answer("200 OK", R"({"account_id":1,"name":"alice","account_type":"P","watched":[2],)"
                        R"("watched_by":[2,3],"accounts":{"2":{"name":"bob","type":"P"}}})"),
       "> bob\n< bob\n", nullptr},
      {answer("404 Not Found", R"({"error":"invalid account"})"), "! invalid account\n", nullptr},
      {answer("410 Gone", R"({"error":"expunged"})"), "! expunged\n", nullptr},
      {answer("403 Forbidden", R"({"error":"suspended"})"), "! suspended\n", nullptr},
      {answer("403 Forbidden", "<html>no robots</html>"), nullptr,
       "user error (ErrorStatus \"403 Forbidden - http://alice.dw.test:1/data/edges\")"},
      {answer("404 Not Found", R"({"error":"Need account name as user parameter"})"), nullptr,
       "user error (ErrorStatus \"404 Not Found - http://alice.dw.test:1/data/edges\")"},
      {answer("500 Internal Server Error", R"({"success":0,"error":"Sorry"})"), nullptr,
       "user error (ErrorStatus \"500 Internal Server Error - "
       "http://alice.dw.test:1/data/edges\")"},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: https://alice2.dw.test/data/edges\r\n\r\n",
       nullptr,
       "user error (ErrorStatus \"301 Moved Permanently - http://alice.dw.test:1/data/edges, "
       "Location: https://alice2.dw.test/data/edges\")"},
      {answer("200 OK", "{\"account_id\":1,"), nullptr,
       "user error (ErrorParse \"edges answer is not JSON - "
       "http://alice.dw.test:1/data/edges\")"},
      // An answer cut mid-body is lost, as ever.
      {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n{\"account_id\":1,", nullptr,
       "user error (ErrorClosed)"},
  };
  for (const auto& c : kCases) {
    // Each split of the answer must give the same result, so no outcome may depend on where reads
    // end.
    for (const std::vector<std::string>& chunks : splitsOf(c.response)) {
      ScriptedStream stream(chunks);
      // Starting from a non-empty value shows that a success replaces the document whole rather
      // than appending to it.
      std::string document = "replaced";
      Result<void> exchanged = exchangeFriendData(
          stream, "GET\r\n\r\n", FriendDataService::kDreamwidth, request, "alice", document);
      if (c.document != nullptr) {
        ASSERT_TRUE(exchanged.ok()) << renderFailureMessage(exchanged.failure());
        EXPECT_EQ(c.document, document);
      } else {
        ASSERT_FALSE(exchanged.ok()) << c.response;
        EXPECT_EQ(c.failure, renderFailureMessage(exchanged.failure()));
      }
    }
  }
}

// For the journal service an error status fails before its body, as ever, however it
// reads: nothing of the body is awaited.
TEST(FriendDataServiceTest, JournalServiceErrorAnswersStayUnread) {
  // The head declares 100 body bytes but only 6 follow, and reading past the chunks times out. The
  // expected failure is the status, not the timeout, so the body is never awaited.
  ScriptedStream stream({"HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n! gone"});
  stream.failAfterChunks(Failure::io({}, "recv", FailureKind::kTimeout, "read past the head"));
  const FriendDataRequest request{"http://h/misc/fdata.bml?user=bob", "h",
                                  "/misc/fdata.bml?user=bob", true};
  std::string document;
  Result<void> exchanged = exchangeFriendData(
      stream, "GET\r\n\r\n", FriendDataService::kLiveJournal, request, "bob", document);
  ASSERT_FALSE(exchanged.ok());
  EXPECT_EQ("user error (ErrorStatus \"404 Not Found - http://h/misc/fdata.bml?user=bob\")",
            renderFailureMessage(exchanged.failure()));
}

// The connect address stands in for the lookup: a host that never resolves is not looked
// up, and the connection goes to the address, at the host setting's port.
TEST(FriendDataServiceTest, TheConnectAddressReplacesTheLookup) {
  for (FriendDataService service :
       {FriendDataService::kLiveJournal, FriendDataService::kDreamwidth}) {
    FriendDataSettings settings{
        {"http", 80}, "kinreaders.invalid:1", "kinreaders-test/1.0", {2, 2, 60}};
    settings.service = service;
    settings.connect_address = Ipv4Address{{127, 0, 0, 1}};
    ConnectionPacer pacer(std::chrono::milliseconds(0));
    std::string document;
    Result<void> downloaded = downloadFriendData(settings, "bob", pacer, document);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ("connect: failed (Connection refused)", renderFailureMessage(downloaded.failure()));
  }
}

class DreamwidthStoreTest : public WorkingDirectoryTest {};

// A gone friend is cached as the refusal line, and counts as an account without friends;
// the subject's own refusal ends the run naming the account's URL, nothing cached.
TEST_F(DreamwidthStoreTest, GoneAccountsAreRefusalsOfTheJournalServicesForm) {
  // "bob" is scripted as a refusal and fetched as a friend; "alcie" is scripted as a refusal and
  // fetched as the subject.
  RecordingStore store({{"bob", "! deleted\n"}, {"alcie", "! invalid account\n"}},
                       FriendDataService::kDreamwidth);
  std::vector<std::string> names;
  ASSERT_TRUE(store
                  .forEachName("bob", DocumentOwner::kFriend, LinkDirection::kReadBy,
                               [&names](NameInText name) { names.emplace_back(name.name); })
                  .ok());
  // A friend's refusal gives no names, yet its document is written to the Dreamwidth file with CR
  // LF line ends.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ("! deleted\r\n", bytesOf("dreamwidth_bob.txt"));
  Result<void> subject =
      store.forEachName("alcie", DocumentOwner::kSubject, LinkDirection::kReads, [](NameInText) {});
  ASSERT_FALSE(subject.ok());
  // The host in the URL comes from the recording store's settings, not from the scripted
  // documents.
  EXPECT_EQ("user error (ErrorService \"! invalid account - http://alcie.127.0.0.1:1/data/edges\")",
            renderFailureMessage(subject.failure()));
  EXPECT_FALSE(std::filesystem::exists("dreamwidth_alcie.txt"));
  // A name typed another way is the same account, read from its file.
  ASSERT_TRUE(
      store.forEachName("Bob", DocumentOwner::kFriend, LinkDirection::kReadBy, [](NameInText) {})
          .ok());
  // "Bob" was read from "dreamwidth_bob.txt": only the two first fetches downloaded, and no
  // journal-form file was written.
  EXPECT_EQ(std::vector<UserName>({"bob", "alcie"}), store.downloads());
  EXPECT_FALSE(std::filesystem::exists("friends_bob.txt"));
}

}  // namespace
}  // namespace kinreaders
