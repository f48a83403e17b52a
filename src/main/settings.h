#ifndef KINREADERS_MAIN_SETTINGS_H_
#define KINREADERS_MAIN_SETTINGS_H_

#include <string>

#include "frienddata/friend_data_settings.h"

namespace kinreaders {

// Everything the program is told when it is built; main makes it from the build's values.
struct Settings {
  // The program's version, such as "1.0.0".
  std::string version;
  FriendDataSettings friend_data;
  // https: the name of the certificate-authority file embedded when building, the only
  // authorities trusted; empty: the system's store.
  std::string trusted_ca_file_name;
  // Domain of the journal links in the report.
  std::string journal_link_domain;
};

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_SETTINGS_H_
