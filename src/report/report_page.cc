#include "report/report_page.h"

namespace kinreaders {

Result<void> writeReportPage(const std::vector<RankedUser>& kinreaders,
                             const std::vector<RankedUser>& influencers) {
  (void)kinreaders;
  (void)influencers;
  return Failure::programError("writeReportPage: not built yet");
}

}  // namespace kinreaders
