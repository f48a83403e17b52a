#ifndef KINREADERS_REPORT_REPORT_PAGE_H_
#define KINREADERS_REPORT_REPORT_PAGE_H_

#include <vector>

#include "platform/result.h"
#include "tally/ranking.h"

namespace kinreaders {

// Writes the report page for the two rankings to "kinreaders.html" in the working
// directory, replacing any earlier report. Failures name "kinreaders.html".
Result<void> writeReportPage(const std::vector<RankedUser>& kinreaders,
                             const std::vector<RankedUser>& influencers);

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_REPORT_PAGE_H_
