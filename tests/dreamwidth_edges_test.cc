/*
 * Checks how a JSON edges answer becomes a document of "> name" lines for the watched array and "<
 * name" lines for watched_by, and every way the answer can be refused. The helpers build a
 * personal account's answer and run dreamwidthEdgesDocument, asserting success. The failure table
 * checks that each refusal is a parse failure whose text ends in " - " and the URL. Further tests
 * cover the length bound, the user-name rule, and the refusal line written for a gone account.
 */
#include "frienddata/dreamwidth_edges.h"

#include <gtest/gtest.h>

#include <string>

namespace kinreaders {
namespace {

// The URL only shows up in failure texts, after " - ", so tests can match whole messages.
constexpr char kUrl[] = "https://alice.dw.test/data/edges";

// A personal account's answer, as the server writes it, with the given arrays and accounts.
std::string personalAnswer(const std::string& watched, const std::string& watched_by,
                           const std::string& accounts) {
  // Every answer built here is alice's, type P, with trusted and member_of filled in; those arrays
  // never yield lines, since the expected documents come only from watched and watched_by.
  return R"({"account_id":10,"name":"alice","account_type":"P","trusted":[2],"watched":)" +
         watched + R"(,"trusted_by":[],"watched_by":)" + watched_by +
         R"(,"member_of":[7],"accounts":)" + accounts + "}";
}

std::string documentOf(const std::string& body, const std::string& user = "alice") {
  // Seeded with text so the expectations prove the document is overwritten, not appended to: an
  // answer with no usable ids must give "", not "replaced".
  std::string document = "replaced";
  Result<void> made = dreamwidthEdgesDocument(body, user, kUrl, document);
  // On failure the rendered message and the body are printed, and the seed text is returned, so
  // the comparison that follows fails as well.
  EXPECT_TRUE(made.ok()) << renderFailureMessage(made.failure()) << "\nbody: " << body;
  return document;
}

TEST(DreamwidthEdgesTest, WatchedThenWatchedByInArrayOrderWithTheirAccountsNames) {
  // Ids as numbers or digit strings, duplicates kept, the accounts in any order.
  const std::string body = personalAnswer(
      R"([3,"1",2,2])", R"([2,"3"])",
      R"({"2":{"name":"bob_b","type":"P"},"1":{"type":"C","name":"comm"},"3":{"name":"ext_7","type":"I"}})");
  // Traced: watched [3,"1",2,2] gives ext_7, comm, bob_b, bob_b, and watched_by [2,"3"] gives
  // bob_b, ext_7; "1" and 1 name the same account, and an account's type changes nothing in its
  // line.
  EXPECT_EQ("> ext_7\n> comm\n> bob_b\n> bob_b\n< bob_b\n< ext_7\n", documentOf(body));
}

TEST(DreamwidthEdgesTest, IdsWithoutAnAccountAreLeftOut) {
  // Ids 5 and 6 have no entry in accounts and are dropped without failing; the remaining lines
  // keep their array order.
  const std::string body = personalAnswer("[5,1,6]", "[6,1]", R"({"1":{"name":"bob","type":"P"}})");
  EXPECT_EQ("> bob\n< bob\n", documentOf(body));
  // With no accounts at all the result is an empty document, still a success.
  EXPECT_EQ("", documentOf(personalAnswer("[5]", "[6]", "{}")));
}

TEST(DreamwidthEdgesTest, EachAccountTypeGivesItsLines) {
  static const struct {
    const char* body;
    const char* document;
  } kCases[] = {
      // Communities and feeds read nobody: no "watched" at all.
      {R"({"account_id":3,"name":"alice","account_type":"C","maintainer":[1],"moderator":[],
          "member":[1,2],"watched_by":[1,2],"accounts":{"1":{"name":"bob","type":"P"},
          "2":{"name":"carol","type":"P"}}})",
       "< bob\n< carol\n"},
      {R"({"account_id":4,"name":"alice","account_type":"Y","watched_by":[2],
          "accounts":{"2":{"name":"carol","type":"P"}}})",
       "< carol\n"},
      {R"({"account_id":5,"name":"alice","display_name":"alice.example.org",
          "account_type":"I","watched":[2],"watched_by":[],"trusted":[],"trusted_by":[],
          "member_of":[],"accounts":{"2":{"name":"carol","type":"P"}}})",
       "> carol\n"},
      // What the answer says counts, wherever it stands and whatever comes beside it.
      {R"( {"accounts":{"2":{"name":"carol","extra":{"a":[1,{"b":null}]},"type":"P"}},
           "watched_by":[],"future":{"watched":[2],"name":"x"},"name":"alice",
           "watched":[2],"account_type":"P","account_id":"77"} )",
       "> carol\n"},
      // Of a field or an id given twice, the first counts.
      {R"({"account_id":1,"name":"alice","name":"bob","account_type":"P","watched":[2],
          "watched":[3],"watched_by":[],"accounts":{"2":{"name":"carol","name":"dave"},
          "2":{"name":"erin"},"3":{"name":"fred"}}})",
       "> carol\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.document, documentOf(c.body)) << c.body;
}

// The table shows the order of the checks: a field of the wrong type fails even when an earlier
// field is missing ({"name":7} has no account_id). Fields missing from an otherwise well-typed
// answer are reported in the order account_id, name, account_type, the arrays, then accounts. The
// answer's own name and its owner are checked last. A byte that is not UTF-8, trailing text and a
// 20-digit id are all rejected.
TEST(DreamwidthEdgesTest, AnAnswerThatIsNotTheEdgesObjectFailsNamingTheUrl) {
  static const struct {
    const char* body;
    const char* text;
  } kCases[] = {
      {"", "edges answer is not JSON"},
      {"<html>Sorry</html>", "edges answer is not JSON"},
      {R"({"account_id":1,"name":"alice")", "edges answer is not JSON"},
      {R"({"account_id":1} {})", "edges answer is not JSON"},
      {"{\"account_id\":1,\"name\":\"al\xffice\"}", "edges answer is not JSON"},
      {"[]", "edges answer is not a JSON object"},
      {R"("alice")", "edges answer is not a JSON object"},
      {"{}", "edges answer has no account_id"},
      {R"({"account_id":1})", "edges answer has no name"},
      {R"({"account_id":1,"name":"alice"})", "edges answer has no account_type"},
      {R"({"account_id":1,"name":"alice","account_type":"P","watched_by":[],"accounts":{}})",
       "edges answer has no watched"},
      {R"({"account_id":1,"name":"alice","account_type":"I","watched_by":[],"accounts":{}})",
       "edges answer has no watched"},
      {R"({"account_id":1,"name":"alice","account_type":"C","accounts":{}})",
       "edges answer has no watched_by"},
      {R"({"account_id":1,"name":"alice","account_type":"C","watched_by":[]})",
       "edges answer has no accounts"},
      {R"({"account_id":-1})", "edges answer's account_id is not a number"},
      {R"({"account_id":1.5})", "edges answer's account_id is not a number"},
      {R"({"account_id":"x1"})", "edges answer's account_id is not a number"},
      {R"({"account_id":[1]})", "edges answer's account_id is not a number"},
      {R"({"name":7})", "edges answer's name is not a string"},
      {R"({"name":{"a":1}})", "edges answer's name is not a string"},
      {R"({"account_type":null})", "edges answer's account_type is not a string"},
      {R"({"watched":{}})", "edges answer's watched is not an array of account ids"},
      {R"({"watched":[1,[2]]})", "edges answer's watched is not an array of account ids"},
      {R"({"watched":[1,-2]})", "edges answer's watched is not an array of account ids"},
      {R"({"watched_by":[1,"2a"]})", "edges answer's watched_by is not an array of account ids"},
      {R"({"watched_by":["12345678901234567890"]})",
       "edges answer's watched_by is not an array of account ids"},
      {R"({"watched_by":[true]})", "edges answer's watched_by is not an array of account ids"},
      {R"({"watched_by":"1,2"})", "edges answer's watched_by is not an array of account ids"},
      {R"({"accounts":[]})", "edges answer's accounts is not an object"},
      {R"({"accounts":{"1":"bob"}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"1":{"type":"P"}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"b":{"name":"bob"}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"1":{"name":["bob"]}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"1":{"name":"Bob"}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"1":{"name":"bob\n< evil"}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"accounts":{"1":{"name":"a_name_of_twenty_six_chars"}}})",
       "edges answer's accounts hold an entry that is not an account with a user name"},
      {R"({"account_id":1,"name":"bob-b","account_type":"C","watched_by":[],"accounts":{}})",
       "edges answer's name is not a user name"},
      {R"({"account_id":1,"name":"","account_type":"C","watched_by":[],"accounts":{}})",
       "edges answer's name is not a user name"},
      {R"({"account_id":1,"name":"bob","account_type":"C","watched_by":[],"accounts":{}})",
       "edges answer is for bob, not alice"},
  };
  // Account names must pass the user-name rule, so a name holding "\n< evil" can never add a line
  // of its own.
  for (const auto& c : kCases) {
    std::string document;
    Result<void> made = dreamwidthEdgesDocument(c.body, "alice", kUrl, document);
    ASSERT_FALSE(made.ok()) << c.body;
    // The kind is kParse in every case, letting a caller tell a bad answer from a transport
    // failure without reading the text.
    EXPECT_EQ(ExchangeKind::kParse, made.failure().exchangeKind()) << c.body;
    EXPECT_EQ(std::string("user error (ErrorParse \"") + c.text + " - " + kUrl + "\")",
              renderFailureMessage(made.failure()))
        << c.body;
  }
}

// A line per id of a short body can make a document far longer than any answer; it
// must stay what a cache file may hold (by default the longest answer), or no run could
// read the file back. Both arrays count towards the bound.
TEST(DreamwidthEdgesTest, ADocumentLongerThanTheBoundFails) {
  // One account whose name has 25 bytes, the longest user name allowed, listed three times in
  // watched and twice in watched_by: five lines.
  const std::string body =
      personalAnswer("[1,1,1]", "[1,1]", R"({"1":{"name":"abcdefghijklmnopqrstuvwxy"}})");
  // 2 + 25 + 1 = 28 bytes a line, so the whole document is 140 bytes.
  const std::size_t line = 28;  // "> ", the name, LF
  std::string document;
  // The bound is inclusive: a document of exactly 140 bytes against a bound of 140 succeeds.
  EXPECT_TRUE(dreamwidthEdgesDocument(body, "alice", kUrl, document, 5 * line).ok());
  EXPECT_EQ(5 * line, document.size());
  // 139 fails only once the watched_by lines are counted; 83 fails already within the three
  // watched lines, which need 84. The message quotes the bound that was passed in.
  for (std::size_t bound : {5 * line - 1, 3 * line - 1}) {
    Result<void> made = dreamwidthEdgesDocument(body, "alice", kUrl, document, bound);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ("user error (ErrorParse \"edges answer makes a document longer than " +
                  std::to_string(bound) + " bytes - " + kUrl + "\")",
              renderFailureMessage(made.failure()));
  }
}

// A user name is 1 to 25 bytes of lowercase ASCII letters, digits and underscores; a leading
// underscore or all digits is fine, while a hyphen, capital, space, dot, non-ASCII byte or 26th
// byte is not.
TEST(DreamwidthEdgesTest, UserNamesAreCanonicalNames) {
  static const struct {
    const char* name;
    bool valid;
  } kCases[] = {{"a", true},           {"bob_b", true},      {"_x_", true},
                {"ext_1234", true},    {"0123456789", true}, {"abcdefghijklmnopqrstuvwxy", true},
                {"", false},           {"bob-b", false},     {"Bob", false},
                {"bob b", false},      {"b\xc3\xa9", false}, {"abcdefghijklmnopqrstuvwxyz", false},
                {"bob.example", false}};
  for (const auto& c : kCases) EXPECT_EQ(c.valid, isDreamwidthUserName(c.name)) << c.name;
}

// A gone account is recognised only from an exact pairing of status and error text: 404 with
// "invalid account" or "deleted", 410 with "expunged", 403 with "suspended". Other members, such
// as success, are ignored.
TEST(DreamwidthEdgesTest, AGoneAccountBecomesTheRefusalLine) {
  static const struct {
    const char* status;
    const char* body;
    const char* document;  // null: not the service's answer for a gone account
  } kCases[] = {
      {"404", R"({"error":"invalid account"})", "! invalid account\n"},
      {"404", R"({ "error" : "deleted" })", "! deleted\n"},
      {"410", R"({"error":"expunged"})", "! expunged\n"},
      {"403", R"({"error":"suspended"})", "! suspended\n"},
      {"404", R"({"success":0,"error":"deleted"})", "! deleted\n"},
      // Another text, or a known one with another status, is some other refusal.
      {"404", R"({"error":"Need account name as user parameter"})", nullptr},
      {"403", R"({"error":"deleted"})", nullptr},
      {"410", R"({"error":"invalid account"})", nullptr},
      {"500", R"({"error":"deleted"})", nullptr},
      {"404", R"({"error":["deleted"]})", nullptr},
      {"404", R"(["deleted"])", nullptr},
      {"404", R"({"error":"deleted")", nullptr},
      {"403", "<html>Forbidden</html>", nullptr},
      {"404", "", nullptr},
  };
  for (const auto& c : kCases) {
    // Seeded so the test can see that a false result leaves the document as it was.
    std::string document = "untouched";
    EXPECT_EQ(c.document != nullptr, dreamwidthGoneDocument(c.status, c.body, document))
        << c.status << " " << c.body;
    EXPECT_EQ(c.document != nullptr ? c.document : "untouched", document)
        << c.status << " " << c.body;
  }
  std::string document = "untouched";
  // The same deleted answer, padded with 5000 spaces that JSON allows, is not recognised as a gone
  // account.
  const std::string padded = R"({"error":"deleted")" + std::string(5000, ' ') + "}";
  EXPECT_FALSE(dreamwidthGoneDocument("404", padded, document));
}

}  // namespace
}  // namespace kinreaders
