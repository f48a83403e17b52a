#include "report/report_page.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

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

constexpr std::string_view kLinkStart = " <a href=\"http://";
constexpr std::string_view kLinkMiddle = "\">";
constexpr std::string_view kLinkEnd = "</a> ";
constexpr std::string_view kFriendMark = "*";
constexpr std::string_view kRowEnd = "<br>\n";

// For each byte, the length of what stands for it in the page: 1, or its reference's.
constexpr std::array<std::uint8_t, 256> kWrittenLengths = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (int c = 0; c < 256; ++c) {
    const char* reference = referenceFor(static_cast<char>(c));
    lengths[c] = reference == nullptr ? 1 : std::string_view(reference).size();
  }
  return lengths;
}();

// The length of `name` once written with its character references.
std::size_t escapedLength(std::string_view name) {
  std::size_t length = 0;
  for (char c : name) length += kWrittenLengths[static_cast<unsigned char>(c)];
  return length;
}

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes `name` at `out` with its character references, `length` (its escapedLength)
// bytes; returns the end.
char* putEscaped(char* out, std::string_view name, std::size_t length) {
  // Nearly every name has nothing to replace.
  if (length == name.size()) return put(out, name);
  for (char c : name) {
    const char* reference = referenceFor(c);
    if (reference == nullptr) {
      *out++ = c;
    } else {
      out = put(out, reference);
    }
  }
  return out;
}

bool isShown(bool mark_friends, const RankedUser& entry) {
  return mark_friends || !entry.is_friend;
}

// The exact length of a shown row: the page is sized once and written in place, which
// costs far less than appending piece by piece.
std::size_t rowLength(bool mark_friends, const RankedUser& entry, std::size_t domain_length) {
  char digits[20];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, entry.count);
  return static_cast<std::size_t>(end.ptr - digits) + kLinkStart.size() +
         2 * escapedLength(entry.name) + 1 + domain_length + kLinkMiddle.size() + kLinkEnd.size() +
         (mark_friends && entry.is_friend ? kFriendMark.size() : 0) + kRowEnd.size();
}

// Writes a shown row at `out`, which has room for rowLength; returns the end.
char* putRow(char* out, bool mark_friends, const RankedUser& entry, std::string_view domain) {
  const std::size_t name_length = escapedLength(entry.name);
  out = std::to_chars(out, out + 20, entry.count).ptr;
  out = put(out, kLinkStart);
  out = putEscaped(out, entry.name, name_length);
  *out++ = '.';
  out = put(out, domain);
  out = put(out, kLinkMiddle);
  out = putEscaped(out, entry.name, name_length);
  out = put(out, kLinkEnd);
  if (mark_friends && entry.is_friend) out = put(out, kFriendMark);
  return put(out, kRowEnd);
}

// The length of the rows of `ranking`.
std::size_t rowsLength(bool mark_friends, const std::vector<RankedUser>& ranking,
                       std::string_view domain) {
  const std::size_t domain_length = domain.size();
  std::size_t length = 0;
  for (const RankedUser& entry : ranking) {
    if (isShown(mark_friends, entry)) length += rowLength(mark_friends, entry, domain_length);
  }
  return length;
}

// Writes the rows of `ranking` at `out`, which has room for rowsLength; returns the end.
char* putRows(char* out, bool mark_friends, const std::vector<RankedUser>& ranking,
              std::string_view domain) {
  for (const RankedUser& entry : ranking) {
    if (isShown(mark_friends, entry)) out = putRow(out, mark_friends, entry, domain);
  }
  return out;
}

std::size_t pageLength(const std::vector<RankedUser>& kinreaders,
                       const std::vector<RankedUser>& influencers, std::string_view domain) {
  return kKinreadersHead.size() + rowsLength(false, kinreaders, domain) + kInfluencersHead.size() +
         rowsLength(true, influencers, domain) + kPageEnd.size();
}

}  // namespace

ReportPage buildReportPage(std::vector<RankedUser> kinreaders, std::vector<RankedUser> influencers,
                           std::string_view journal_link_domain) {
  ReportPage page;
  page.length_ = pageLength(kinreaders, influencers, journal_link_domain);
  page.block_ = LargeMemory(page.length_);
  const PageRoom room(static_cast<char*>(page.block_.data()), page.length_);
  char* out = put(room.begin(), kKinreadersHead);
  out = putRows(out, false, kinreaders, journal_link_domain);
  std::vector<RankedUser>().swap(kinreaders);
  out = put(out, kInfluencersHead);
  out = putRows(out, true, influencers, journal_link_domain);
  std::vector<RankedUser>().swap(influencers);
  room.finish(put(out, kPageEnd));
  return page;
}

Result<void> writeReportPage(const ReportPage& page) {
  return writeTextFile(kReportFileName, page.text(), WriteMode::kTruncateInPlace);
}

}  // namespace kinreaders
