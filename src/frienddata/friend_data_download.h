#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_

#include <string>

#include "frienddata/friend_data_lines.h"
#include "platform/result.h"

namespace kinreaders {

// Fetches the friend-data document of `user` from the friend-data host with one HTTP/1.1
// GET over a new connection, and replaces `document` with the response body, each byte
// taken as the character of that code (as UTF-8). Fails with the program error
// "getRequest: Not a valid URL - <url>" before any network activity when the URL is not
// valid, and with an input/output failure when the exchange does not succeed. Touches
// the network only: no file, no console.
Result<void> downloadFriendData(const UserName& user, std::string& document);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_DOWNLOAD_H_
