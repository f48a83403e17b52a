#include "frienddata/friend_data_download.h"

namespace kinreaders {

Result<void> downloadFriendData(const UserName& user, std::string& document) {
  (void)document;
  return Failure::programError("downloadFriendData: no download in this build for " + user);
}

}  // namespace kinreaders
