// Friend-data documents through the whole count: the line selection, the tally of both
// directions, the ranking and the page, against a plain reference (the lines cut one by
// one, a std::map tally, a stable sort by count, the page put together piece by piece).
// Any difference in names, counts, order, friend marks or page bytes aborts.
//
// Byte 0 of the input says which documents are read as stored in a cache file (bit i % 8
// for document i: CR LF line ends); the rest is the subject's document followed by the
// friends' documents, separated by kSeparator. Friends take the documents in turn.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "frienddata/friend_data_lines.h"
#include "report/report_page.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace {

using kinreaders::LinkDirection;
using kinreaders::RankedUser;
using kinreaders::Ranking;
using kinreaders::UserName;

constexpr std::string_view kSeparator = "\xff\xff\xff";
constexpr std::string_view kJournalLinkDomain = "journal.test";
// Enough for counts far above any tie and for every table of the tally to fill and
// flush, few enough to keep the runs many.
constexpr std::size_t kMaxFriends = 128;

// A document in a buffer of exactly its size, so that reading past its end is reported.
struct Document {
  std::unique_ptr<char[]> bytes;
  std::size_t size;
  bool crlf;

  std::string_view text() const { return std::string_view(bytes.get(), size); }
};

std::vector<Document> documentsOf(std::string_view input, unsigned crlf_bits) {
  std::vector<Document> documents;
  for (;;) {
    const std::size_t end = std::min(input.find(kSeparator), input.size());
    Document document{std::make_unique<char[]>(end), end,
                      ((crlf_bits >> documents.size() % 8) & 1) != 0};
    std::copy_n(input.data(), end, document.bytes.get());
    documents.push_back(std::move(document));
    if (end == input.size()) return documents;
    input.remove_prefix(end + kSeparator.size());
  }
}

// The names of `document` for `direction`, cut line by line.
std::vector<std::string> referenceNames(const Document& document, LinkDirection direction) {
  const char marker = direction == LinkDirection::kReads ? '>' : '<';
  std::string text;
  const std::string_view stored = document.text();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // A stored CR LF pair is a line end; any other CR is text.
    if (document.crlf && stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') {
      continue;
    }
    text += stored[i];
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, lf - start);
    start = lf + 1;
    if (line.empty() || line[0] != marker) continue;
    // The separator is one character of UTF-8, as many bytes as its first one says, but
    // never more than the line holds.
    std::size_t name_start = 1;
    if (line.size() > 1) {
      name_start += kinreaders::utf8LengthAnnounced(static_cast<unsigned char>(line[1]));
    }
    names.push_back(line.substr(std::min(name_start, line.size())));
  }
  return names;
}

std::vector<std::string> selectedNames(const Document& document, LinkDirection direction) {
  std::vector<std::string> names;
  auto take = [&names](std::string_view name) { names.emplace_back(name); };
  kinreaders::forEachFriendName(document.text(), document.crlf, direction, take);
  return names;
}

Ranking referenceRanking(const std::map<std::string, std::uint64_t>& tally,
                         const std::set<std::string>& friends) {
  Ranking ranking;
  for (const auto& [name, count] : tally) {
    if (count >= 2) ranking.push_back(RankedUser{name, count, friends.count(name) != 0});
  }
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const RankedUser& a, const RankedUser& b) { return a.count > b.count; });
  return ranking;
}

std::string escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name in a link target: "%" and two upper-case hexadecimal digits for each byte of
// % / \ ? # @ : and for every byte outside 33 to 126, then the character references.
std::string linkTarget(std::string_view name) {
  std::string encoded;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || std::string_view("%/\\?#@:").find(c) != std::string_view::npos) {
      static const char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return escaped(encoded);
}

std::string referenceRows(const Ranking& ranking, bool mark_friends) {
  std::string rows;
  for (const RankedUser& entry : ranking) {
    if (entry.is_friend && !mark_friends) continue;
    rows += std::to_string(entry.count) + " <a href=\"http://" + linkTarget(entry.name) + "." +
            std::string(kJournalLinkDomain) + "\">" + escaped(entry.name) + "</a> " +
            (entry.is_friend && mark_friends ? "*" : "") + "<br>\n";
  }
  return rows;
}

std::string referencePage(const Ranking& kinreaders, const Ranking& influencers) {
  return "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
         "<i>who read your friends</i><p>" +
         referenceRows(kinreaders, false) +
         "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>" +
         referenceRows(influencers, true) + "</td></tr></table>";
}

bool sameRanking(const Ranking& a, const Ranking& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const RankedUser& x, const RankedUser& y) {
                      return x.name == y.name && x.count == y.count && x.is_friend == y.is_friend;
                    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<Document> documents =
      documentsOf(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);

  // The subject's friends, from a downloaded document or a cache file.
  std::vector<UserName> friends = selectedNames(documents[0], LinkDirection::kReads);
  if (friends != referenceNames(documents[0], LinkDirection::kReads)) std::abort();
  if (friends.size() > kMaxFriends) friends.resize(kMaxFriends);
  const std::set<std::string> friend_set(friends.begin(), friends.end());

  // One tally for everything, emptied before each direction, as a run uses it (and
  // making a new one each time would cost more than the rest).
  static kinreaders::NameTally tally;
  Ranking rankings[2];
  Ranking expected[2];
  const LinkDirection directions[2] = {LinkDirection::kReadBy, LinkDirection::kReads};
  // Friend i reads document documentOf(i); the subject's own when there is no other.
  auto documentOf = [&documents](std::size_t i) -> std::size_t {
    return documents.size() > 1 ? 1 + i % (documents.size() - 1) : 0;
  };
  std::vector<std::uint64_t> readers(documents.size());
  for (std::size_t i = 0; i < friends.size(); ++i) ++readers[documentOf(i)];
  for (int d = 0; d < 2; ++d) {
    // The reference counts each document's names once, times the friends who read it.
    std::map<std::string, std::uint64_t> reference;
    for (std::size_t k = 0; k < documents.size(); ++k) {
      if (readers[k] == 0) continue;
      const std::vector<std::string> names = referenceNames(documents[k], directions[d]);
      if (selectedNames(documents[k], directions[d]) != names) std::abort();
      for (const std::string& name : names) reference[name] += readers[k];
    }
    // The tally counts friend after friend, name after name, as a run does.
    tally.clear();
    for (std::size_t i = 0; i < friends.size(); ++i) {
      const Document& document = documents[documentOf(i)];
      const char* const end = document.text().data() + document.text().size();
      auto count = [end](std::string_view name) { tally.add(kinreaders::NameInText{name, end}); };
      kinreaders::forEachFriendName(document.text(), document.crlf, directions[d], count);
    }
    rankings[d] = kinreaders::rankTally(tally, friends);
    expected[d] = referenceRanking(reference, friend_set);
    if (!sameRanking(rankings[d], expected[d])) std::abort();
  }
  // The page as it is written, a piece at a time, put back together.
  kinreaders::PageText page;
  const kinreaders::JournalLinkForm links{.scheme_prefix = "http://",
                                          .domain = std::string(kJournalLinkDomain)};
  if (!kinreaders::makeReportPage(rankings[0], rankings[1], links, page).ok() ||
      page.text != referencePage(expected[0], expected[1])) {
    std::abort();
  }
  return 0;
}
