#include "tally/tally.h"

#include <charconv>
#include <string>

#include "frienddata/friend_data_store.h"
#include "platform/console.h"

namespace kinreaders {
namespace {

void appendDecimal(std::string& text, std::uint64_t value) {
  char digits[20];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

// The tally of every call, emptied: the second direction counts into the tables that
// the first grew, instead of growing new ones and touching their pages afresh.
NameTally& emptiedTally() {
  static NameTally tally;
  tally.clear();
  return tally;
}

}  // namespace

void countNames(NameTally& tally, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) tally.add(name);
}

Result<std::vector<RankedUser>> tallyAcrossFriends(FriendDataStore& store,
                                                   const std::vector<UserName>& friends,
                                                   LinkDirection direction) {
  std::string total_text = "/";
  appendDecimal(total_text, friends.size());

  NameTally& tally = emptiedTally();
  std::string progress;
  std::uint64_t position = 1;
  for (const UserName& friend_name : friends) {
    progress.clear();
    progress.push_back('\r');
    appendDecimal(progress, position);
    progress.append(total_text);
    KINREADERS_RETURN_IF_FAILED(writeStdout(progress));
    // The counter reaches the console before a download can keep the user waiting.
    KINREADERS_RETURN_IF_FAILED(flushStdout());
    Result<FriendDocument> document = store.load(friend_name);
    if (!document.ok()) return document.takeFailure();
    // Each name is counted as its line is cut, while the line is still in cache.
    const char* const end = document->textEnd();
    document->forEachName(direction,
                          [&tally, end](std::string_view name) { tally.add(name, end); });
    ++position;
  }
  return rankTally(tally, friends);
}

}  // namespace kinreaders
