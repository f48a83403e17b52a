#ifndef KINREADERS_REPORT_REPORT_PAGE_H_
#define KINREADERS_REPORT_REPORT_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tally/ranking.h"

namespace kinreaders {

// How a row links to a user's journal: the scheme prefix, then the user's label, a dot
// and the domain. The label is the name, with each "_" written as "-" when
// `underscore_as_hyphen` (a host name has no "_").
struct JournalLinkForm {
  std::string scheme_prefix;  // such as "http://"
  std::string domain;
  bool underscore_as_hyphen = false;
};

// Where the page goes, a piece at a time.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Takes the next piece of the page; a failure ends the page.
  virtual Result<void> take(std::string_view piece) = 0;
};

// A sink that keeps the whole page as one text.
class PageText : public PageSink {
 public:
  Result<void> take(std::string_view piece) override {
    text.append(piece);
    return {};
  }
  std::string text;
};

// Gives `sink` the report page, in pieces of at most 64 KiB as it is made, so that the
// page never stands whole in memory: an HTML table fragment with the kinreaders column
// (friends left out) and the influencers column (friends starred), every entry in
// ranking order. Each shown entry is the row "<count> <a href=\"<link>\"><name></a> "
// then "*<br>\n" for a friend in the influencers column or "<br>\n" otherwise, with & < >
// " in the name written as character references; <link> is as `links` forms it. In the
// label the name is percent-encoded first (% / \ ? # @ :, and every byte below 33 or
// above 126, as "%" and two upper-case hexadecimal digits), so that a link never leaves
// the journal link domain. No line break but those ending rows. The rankings are taken
// over and each is let go as soon as its column is made. Fails as `sink` fails.
Result<void> makeReportPage(Ranking kinreaders, Ranking influencers, const JournalLinkForm& links,
                            PageSink& sink);

// Writes the page of makeReportPage to "kinreaders.html" in the working directory, as a
// text file of the text code page, replacing the earlier report only once complete (or
// the file that a symbolic link of that name leads to). Failures name "kinreaders.html":
// "openFile" when the file cannot be made or what stands under the name is not a regular
// file the user may write (a directory, a FIFO, a device); "commitAndReleaseBuffer" or
// "hClose" while it is written. After any failure the earlier report is as it was.
Result<void> writeReportPage(Ranking kinreaders, Ranking influencers, const JournalLinkForm& links);

}  // namespace kinreaders

#endif  // KINREADERS_REPORT_REPORT_PAGE_H_
