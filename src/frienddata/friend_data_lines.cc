/*
 * Appends to `names`, in document order, the name from each line of a friend-data document that
 * begins with the marker of `direction`, for LF line ends or for cache files' CR LF ones.
 */
#include "frienddata/friend_data_lines.h"

namespace kinreaders {

void selectFriendNames(std::string_view document, LinkDirection direction,
                       std::vector<std::string_view>& names) {
  // Names are appended, not replacing earlier entries, and view `document`, so the document must
  // outlive them.
  forEachFriendName<false>(document, direction,
                           [&names](std::string_view name) { names.push_back(name); });
}

void selectFriendNamesCrLf(std::string_view document, LinkDirection direction,
                           std::vector<std::string_view>& names) {
  forEachFriendName<true>(document, direction,
                          [&names](std::string_view name) { names.push_back(name); });
}

}  // namespace kinreaders
