#ifndef KINREADERS_REPORT_REPORT_PAGE_H_
#define KINREADERS_REPORT_REPORT_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "tally/ranking.h"

namespace kinreaders {

// The report page: an HTML table fragment with the kinreaders column (friends left out)
// and the influencers column (friends starred), every entry in ranking order. Each
// shown entry is the row "<count> <a href=\"http://<name>.<domain>\"><name></a> " then
// "*<br>\n" for a friend in the influencers column or "<br>\n" otherwise, with & < > "
// in the name written as character references; <domain> is `journal_link_domain`. No
// line break but those ending rows.
std::string buildReportPage(const std::vector<RankedUser>& kinreaders,
                            const std::vector<RankedUser>& influencers,
                            std::string_view journal_link_domain);

// Writes the report page for the two rankings to "kinreaders.html" in the working
// directory, created or truncated in place and held for exclusive use while written.
// The rankings are taken over and let go once the page text is built, before the page is
// encoded, which needs about as much memory again. Failures name "kinreaders.html" with
// "openFile" (nothing written, an earlier report unchanged), "commitAndReleaseBuffer" or
// "hClose" (the part written so far stays).
Result<void> writeReportPage(std::vector<RankedUser> kinreaders,
                             std::vector<RankedUser> influencers,
                             std::string_view journal_link_domain);

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_REPORT_PAGE_H_
