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

void appendEscaped(std::string& out, std::string_view name) {
  for (char c : name) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.push_back(c);
    }
  }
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
  std::string page(kKinreadersHead);
  for (const RankedUser& entry : kinreaders) appendRow(page, false, entry);
  page.append(kInfluencersHead);
  for (const RankedUser& entry : influencers) appendRow(page, true, entry);
  page.append(kPageEnd);
  return page;
}

Result<void> writeReportPage(const std::vector<RankedUser>& kinreaders,
                             const std::vector<RankedUser>& influencers) {
  return writeTextFile(kReportFileName, buildReportPage(kinreaders, influencers),
                       WriteMode::kTruncateInPlace);
}

}  // namespace kinreaders
