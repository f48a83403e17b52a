#include "report/report_page.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/large_memory.h"
#include "platform/text_file.h"
#include "report/page_room.h"

namespace kinreaders {
namespace {

const char* const kReportFileName = "kinreaders.html";

constexpr std::string_view kKinreadersHead =
    "<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
    "<i>who read your friends</i><p>";
// Unlike the kinreaders heading, this one has a space before its caption.
constexpr std::string_view kInfluencersHead =
    "</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>";
constexpr std::string_view kPageEnd = "</td></tr></table>";

// The character reference for each byte that needs one; none for all others.
constexpr const char* referenceFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

// Whether a byte of a name is percent-encoded in a link target. The URL's own
// delimiters, the percent sign, the backslash that browsers take for a slash, and every
// byte that is not a printable ASCII character (space, controls, and each byte of a
// character above 126 in UTF-8): the link can then only name a host under the journal
// link domain, whatever the name holds.
constexpr bool isPercentEncoded(unsigned char c) {
  if (c < 33 || c > 126) return true;
  for (char delimiter : std::string_view("%/\\?#@:")) {
    if (c == static_cast<unsigned char>(delimiter)) return true;
  }
  return false;
}

// What stands in the page for one byte of a name: the byte itself, a character
// reference or a percent-encoding.
struct ByteText {
  char bytes[6] = {};
  std::uint8_t length = 0;

  std::string_view text() const { return std::string_view(bytes, length); }
};
using ByteTexts = std::array<ByteText, 256>;

constexpr ByteText byteTextOf(std::string_view text) {
  ByteText byte_text;
  for (char c : text) byte_text.bytes[byte_text.length++] = c;
  return byte_text;
}

// A name as the page shows it: with its character references.
constexpr ByteTexts kShownName = [] {
  ByteTexts texts{};
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const char* reference = referenceFor(byte);
    texts[c] = byteTextOf(reference == nullptr ? std::string_view(&byte, 1) : reference);
  }
  return texts;
}();

// A name as a link target: percent-encoded, then with its character references (which
// the percent-encoding never needs).
constexpr ByteTexts kLinkTarget = [] {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  ByteTexts texts = kShownName;
  for (int c = 0; c < 256; ++c) {
    if (!isPercentEncoded(static_cast<unsigned char>(c))) continue;
    const char encoded[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    texts[c] = byteTextOf(std::string_view(encoded, 3));
  }
  return texts;
}();

// Whether a byte stands for itself both in a link target and on show; a byte changed in
// either is changed in the link target.
constexpr std::array<bool, 256> kNeedsNoEscaping = [] {
  std::array<bool, 256> itself{};
  for (int c = 0; c < 256; ++c) itself[c] = kLinkTarget[c].length == 1;
  return itself;
}();

bool needsNoEscaping(std::string_view name) {
  for (char c : name) {
    if (!kNeedsNoEscaping[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Puts `name` with each byte as `texts` gives it; `itself` when every byte of the name
// stands for itself.
void putName(PageRoom& room, std::string_view name, bool itself, const ByteTexts& texts) {
  // Nearly every name has nothing to replace.
  if (itself) {
    room.put(name);
    return;
  }
  for (char c : name) room.put(texts[static_cast<unsigned char>(c)].text());
}

constexpr std::string_view kLinkStart = " <a href=\"http://";
constexpr std::string_view kDomainStart = ".";
constexpr std::string_view kLinkMiddle = "\">";
constexpr std::string_view kLinkEnd = "</a> ";
constexpr std::string_view kFriendMark = "*";
constexpr std::string_view kRowEnd = "<br>\n";

// The row of `entry`, as ReportPage describes it.
void putRow(PageRoom& room, bool mark_friends, const RankedUser& entry, std::string_view domain) {
  char digits[20];
  const std::to_chars_result count = std::to_chars(digits, digits + sizeof digits, entry.count);
  room.put(std::string_view(digits, count.ptr - digits));
  room.put(kLinkStart);
  const bool itself = needsNoEscaping(entry.name);
  putName(room, entry.name, itself, kLinkTarget);
  room.put(kDomainStart);
  room.put(domain);
  room.put(kLinkMiddle);
  putName(room, entry.name, itself, kShownName);
  room.put(kLinkEnd);
  if (mark_friends && entry.is_friend) room.put(kFriendMark);
  room.put(kRowEnd);
}

struct Column {
  std::string_view heading;
  // Friends are starred in this column; otherwise they are left out.
  bool mark_friends;
};
constexpr Column kColumns[2] = {{kKinreadersHead, false}, {kInfluencersHead, true}};

// Column `column`'s heading and rows.
void putColumn(PageRoom& room, const Column& column, const std::vector<RankedUser>& ranking,
               std::string_view domain) {
  room.put(column.heading);
  for (const RankedUser& entry : ranking) {
    if (column.mark_friends || !entry.is_friend) putRow(room, column.mark_friends, entry, domain);
  }
}

// The length of the page that putPage puts: the same columns and end, counted.
std::size_t pageLength(const std::vector<RankedUser>& kinreaders,
                       const std::vector<RankedUser>& influencers, std::string_view domain) {
  PageRoom counter;
  putColumn(counter, kColumns[0], kinreaders, domain);
  putColumn(counter, kColumns[1], influencers, domain);
  counter.put(kPageEnd);
  return counter.used();
}

// Puts the page into `room`, which pageLength measured. The rankings are its own: each is
// let go once its column is put, so that the rows left and the page written so far take
// about as much memory as the page alone.
void putPage(PageRoom& room, std::vector<RankedUser> kinreaders,
             std::vector<RankedUser> influencers, std::string_view domain) {
  putColumn(room, kColumns[0], kinreaders, domain);
  std::vector<RankedUser>().swap(kinreaders);
  putColumn(room, kColumns[1], influencers, domain);
  std::vector<RankedUser>().swap(influencers);
  room.put(kPageEnd);
}

}  // namespace

ReportPage buildReportPage(std::vector<RankedUser> kinreaders, std::vector<RankedUser> influencers,
                           std::string_view journal_link_domain) {
  const std::size_t length = pageLength(kinreaders, influencers, journal_link_domain);
  ReportPage page;
  page.block_ = LargeMemory(length);
  PageRoom room(static_cast<char*>(page.block_.data()), length);
  putPage(room, std::move(kinreaders), std::move(influencers), journal_link_domain);
  page.length_ = room.used();
  return page;
}

Result<void> writeReportPage(const ReportPage& page) {
  return writeTextFile(kReportFileName, page.text(), WriteMode::kTruncateInPlace);
}

}  // namespace kinreaders
