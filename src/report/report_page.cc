#include "report/report_page.h"

#include <charconv>
#include <string_view>

#include "main/build_settings.h"
#include "platform/text_file.h"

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
const char* referenceFor(char c) {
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

void appendEscaped(std::string& out, std::string_view name) {
  // The stretches between references go in whole: most names have none at all.
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char* reference = referenceFor(name[i]);
    if (reference == nullptr) continue;
    out.append(name, start, i - start);
    out.append(reference);
    start = i + 1;
  }
  out.append(name, start, std::string_view::npos);
}

// The length of a row without references, so that the page is allocated once.
std::size_t plainRowLength(const RankedUser& entry, std::size_t domain_length) {
  constexpr std::size_t kMarkupLength =
      sizeof(" <a href=\"http://") - 1 + 1 + sizeof("\">") - 1 + sizeof("</a> *<br>\n") - 1;
  constexpr std::size_t kMaxDigits = 20;
  return kMaxDigits + kMarkupLength + domain_length + 2 * entry.name.size();
}

void appendRow(std::string& out, bool mark_friends, const RankedUser& entry) {
  if (!mark_friends && entry.isFriend) return;
  char digits[20];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, entry.count);
  out.append(digits, end.ptr);
  out.append(" <a href=\"http://");
  appendEscaped(out, entry.name);
  out.append(".");
  out.append(kJournalLinkDomain);
  out.append("\">");
  appendEscaped(out, entry.name);
  out.append("</a> ");
  if (mark_friends && entry.isFriend) out.append("*");
  out.append("<br>\n");
}

}  // namespace

std::string formatReportRow(bool mark_friends, const RankedUser& entry) {
  std::string row;
  appendRow(row, mark_friends, entry);
  return row;
}

std::string buildReportPage(const std::vector<RankedUser>& kinreaders,
                            const std::vector<RankedUser>& influencers) {
  const std::size_t domain_length = std::string_view(kJournalLinkDomain).size();
  std::size_t capacity = kKinreadersHead.size() + kInfluencersHead.size() + kPageEnd.size();
  for (const RankedUser& entry : kinreaders) capacity += plainRowLength(entry, domain_length);
  for (const RankedUser& entry : influencers) capacity += plainRowLength(entry, domain_length);
  std::string page;
  page.reserve(capacity);
  page.append(kKinreadersHead);
  for (const RankedUser& entry : kinreaders) appendRow(page, false, entry);
  page.append(kInfluencersHead);
  for (const RankedUser& entry : influencers) appendRow(page, true, entry);
  page.append(kPageEnd);
  return page;
}

Result<void> writeReportPage(std::vector<RankedUser> kinreaders,
                             std::vector<RankedUser> influencers) {
  const std::string page = buildReportPage(kinreaders, influencers);
  std::vector<RankedUser>().swap(kinreaders);
  std::vector<RankedUser>().swap(influencers);
  return writeTextFile(kReportFileName, page, WriteMode::kTruncateInPlace);
}

}  // namespace kinreaders
