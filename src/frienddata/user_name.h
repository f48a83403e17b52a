#ifndef KINREADERS_FRIENDDATA_USER_NAME_H_
#define KINREADERS_FRIENDDATA_USER_NAME_H_

#include <string>

namespace kinreaders {

// A journal user name, verbatim, as UTF-8. std::string compares bytes as unsigned, which
// for UTF-8 is exactly the order of character codes, a proper prefix first.
using UserName = std::string;

enum class LinkDirection {
  kReads,   // lines marked ">": users whom the document's owner lists as friends
  kReadBy,  // lines marked "<": users who list the owner as a friend
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_USER_NAME_H_
