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
  // How a report link opens a journal: the link's start before the host ("http://" for
  // the journal service, "https://" for Dreamwidth), and whether a name's "_" is written
  // "-" in the host (Dreamwidth's account hosts).
  std::string journal_link_scheme_prefix = "http://";
  bool journal_link_underscores_as_dashes = false;
};

}  // namespace kinreaders

#endif  // KINREADERS_MAIN_SETTINGS_H_
