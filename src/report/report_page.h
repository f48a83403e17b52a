#ifndef KINREADERS_REPORT_REPORT_PAGE_H_
#define KINREADERS_REPORT_REPORT_PAGE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/large_memory.h"
#include "tally/ranking.h"

namespace kinreaders {

// The report page: an HTML table fragment with the kinreaders column (friends left out)
// and the influencers column (friends starred), every entry in ranking order. Each
// shown entry is the row "<count> <a href=\"http://<name>.<domain>\"><name></a> " then
// "*<br>\n" for a friend in the influencers column or "<br>\n" otherwise, with & < > "
// in the name written as character references; <domain> is the journal link domain. In
// the link target the name is percent-encoded first (% / \ ? # @ :, and every byte below
// 33 or above 126, as "%" and two upper-case hexadecimal digits), so that a link never
// leaves the journal link domain. No line break but those ending rows.
class ReportPage {
 public:
  std::string_view text() const {
    return std::string_view(static_cast<const char*>(block_.data()), length_);
  }

 private:
  friend ReportPage buildReportPage(std::vector<RankedUser> kinreaders,
                                    std::vector<RankedUser> influencers,
                                    std::string_view journal_link_domain);

  // The page is megabytes: a block from the system, which comes zeroed, need not be
  // cleared first, and its huge pages cost a fault each instead of hundreds.
  LargeMemory block_;
  std::size_t length_ = 0;
};

// The page of the two rankings with links into `journal_link_domain`. The rankings are
// taken over and each is let go as soon as its column is written, so that the rows and
// the page written so far take about as much memory as the page alone.
ReportPage buildReportPage(std::vector<RankedUser> kinreaders, std::vector<RankedUser> influencers,
                           std::string_view journal_link_domain);

// Writes `page` to "kinreaders.html" in the working directory, created or truncated in
// place and held for exclusive use while written. Failures name "kinreaders.html" with
// "openFile" (nothing written, an earlier report unchanged), "commitAndReleaseBuffer" or
// "hClose" (the part written so far stays).
Result<void> writeReportPage(const ReportPage& page);

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_REPORT_PAGE_H_
