#ifndef KINREADERS_FRIENDDATA_DREAMWIDTH_EDGES_H_
#define KINREADERS_FRIENDDATA_DREAMWIDTH_EDGES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "frienddata/http_response.h"

// Dreamwidth's answers to "GET /data/edges" on an account's host, turned into friend-data
// documents of the journal service's form, so that the rest of the program reads both
// services alike. Pure: no I/O.
namespace kinreaders {

// True when `name` can be a Dreamwidth user name as its answers give one: 1 to 25
// characters, each an ASCII lower-case letter, digit or "_".
bool isDreamwidthUserName(std::string_view name);

// Replaces `document` with the friend-data document of the edges answer `body`, a
// successful answer to the request for `url` about the account `user` (canonical, as
// dreamwidthCanonicalName gives it): for each id of the answer's "watched" array the line
// "> <name>", then for each id of its "watched_by" array the line "< <name>", in array
// order, each ended by LF, the name being the one its "accounts" entry gives. An id without
// an entry is left out: the server names only the accounts it could load.
//
// The answer must be one JSON object with "account_id" (a number), "name" (a user name,
// `user`'s), "account_type" (a string), "watched" (for the types "P" and "I"; optional
// for the others) and "watched_by" (arrays of account ids: whole numbers from 0, or
// strings of decimal digits) and "accounts" (an object from ids to objects whose "name"
// is a user name); other fields are passed over, and of a field given twice the first
// counts. Otherwise fails, leaving `document` unspecified, with ErrorParse and one of the
// texts below, each followed by " - " and `url`:
//   "edges answer is not JSON"
//   "edges answer is not a JSON object"
//   "edges answer has no <field>"
//   "edges answer's <field> is not <a number | a string | an array of account ids |
//    an object>"
//   "edges answer's name is not a user name"
//   "edges answer is for <its name>, not <user>"
//   "edges answer's accounts hold an entry that is not an account with a user name"
//   "edges answer makes a document longer than <max_document_bytes> bytes" (by default
//    kMaxResponseBytes, 67108864: what a cache file may hold, as read back)
Result<void> dreamwidthEdgesDocument(std::string_view body, std::string_view user,
                                     std::string_view url, std::string& document,
                                     std::size_t max_document_bytes = kMaxResponseBytes);

// For an error answer of status `status_code` whose body is Dreamwidth's JSON object
// {"error": <text>} saying that the account is gone (404 "invalid account" or "deleted",
// 410 "expunged", 403 "suspended"): replaces `document` with "! <text>" and LF, the form
// of the journal service's refusal, and returns true. Returns false, `document`
// untouched, for any other answer (any other text, status or body).
bool dreamwidthGoneDocument(std::string_view status_code, std::string_view body,
                            std::string& document);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_DREAMWIDTH_EDGES_H_
