#include "main/run_sequence.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "report/report_page.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace kinreaders {
namespace {

// A first guess at the distinct names a tally meets, per friend: a document names a
// hundred users or more each way, many of them named by other friends too.
constexpr std::size_t kNewNamesPerFriend = 64;

void appendDecimal(std::string& text, std::uint64_t value) {
  char digits[20];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

// Walks `friends` in order, duplicates included, counts the `direction` names of each
// friend's document into `tally` (emptied first) and ranks them. Before each friend's
// document is loaded, the progress text "\r<position>/<total>" goes to `output`,
// flushed: the counter reaches the console before a download can keep the user waiting.
Result<Ranking> tallyAcrossFriends(FriendDataStore& store, const std::vector<UserName>& friends,
                                   LinkDirection direction, NameTally& tally, TextOutput& output) {
  std::string total_text = "/";
  appendDecimal(total_text, friends.size());
  tally.clear();
  std::string progress;
  std::uint64_t position = 1;
  for (const UserName& friend_name : friends) {
    progress.clear();
    progress.push_back('\r');
    appendDecimal(progress, position);
    progress.append(total_text);
    KINREADERS_RETURN_IF_FAILED(output.write(progress));
    KINREADERS_RETURN_IF_FAILED(output.flush());
    // Each name is counted as its line is cut, while the line is still in cache; the
    // tally copies the names it keeps.
    KINREADERS_RETURN_IF_FAILED(store.forEachName(friend_name, DocumentOwner::kFriend, direction,
                                                  [&tally](NameInText name) { tally.add(name); }));
    ++position;
  }
  return rankTally(tally, friends);
}

}  // namespace

Result<void> runSequence(const UserName& subject, FriendDataStore& store,
                         const JournalLinkForm& journal_links, TextOutput& output) {
  std::vector<UserName> friends;
  KINREADERS_RETURN_IF_FAILED(
      store.forEachName(subject, DocumentOwner::kSubject, LinkDirection::kReads,
                        [&friends](NameInText name) { friends.emplace_back(name.name); }));
  Ranking kinreaders;
  Ranking influencers;
  {
    // One tally for both directions: the second counts into the tables that the first
    // grew, emptied, instead of growing new ones and touching their pages afresh. Its
    // tables are given back before the page takes its memory.
    NameTally tally;
    tally.expect(friends.size() * kNewNamesPerFriend);
    Result<Ranking> ranked =
        tallyAcrossFriends(store, friends, LinkDirection::kReadBy, tally, output);
    if (!ranked.ok()) return ranked.takeFailure();
    kinreaders = std::move(*ranked);
    ranked = tallyAcrossFriends(store, friends, LinkDirection::kReads, tally, output);
    if (!ranked.ok()) return ranked.takeFailure();
    influencers = std::move(*ranked);
  }
  KINREADERS_RETURN_IF_FAILED(
      writeReportPage(std::move(kinreaders), std::move(influencers), journal_links));
  KINREADERS_RETURN_IF_FAILED(output.write("\ndone!\n"));
  KINREADERS_RETURN_IF_FAILED(output.writeLineBreak());
  return output.flush();
}

}  // namespace kinreaders
