#ifndef KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_
#define KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace kinreaders {

// A journal user name, verbatim, as UTF-8. std::string compares bytes as unsigned, which
// for UTF-8 is exactly the order of character codes, a proper prefix first.
using UserName = std::string;

enum class LinkDirection {
  Reads,   // lines marked ">": users whom the document's owner lists as friends
  ReadBy,  // lines marked "<": users who list the owner as a friend
};

// Appends to `names` the name of every line of `document` that begins with the marker
// of `direction`: the line without its first two characters (marker and separator),
// verbatim, a CR before the LF included. Lines are cut at LF; text after the last LF is
// a line when not empty. The names view `document`. One pass, no allocation per line.
void selectFriendNames(std::string_view document, LinkDirection direction,
                       std::vector<std::string_view>& names);

// The same for a document whose line ends are still CR LF, as stored in a cache file:
// the CR of each CR LF pair is not part of its line, and every other CR is. Gives what
// selectFriendNames gives for the document with each CR LF pair turned into LF.
void selectFriendNamesCrLf(std::string_view document, LinkDirection direction,
                           std::vector<std::string_view>& names);

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_FRIEND_DATA_LINES_H_
