#ifndef KINREADERS_PLATFORM_CONSOLE_H_
#define KINREADERS_PLATFORM_CONSOLE_H_

#include <string_view>

#include "base/result.h"

namespace kinreaders {

// A buffered text stream. The run writes its progress and final message only through
// this, so a test can record what was written and when it was flushed.
class TextOutput {
 public:
  virtual ~TextOutput() = default;

  // Writes `text` (ASCII).
  virtual Result<void> write(std::string_view text) = 0;
  // Writes a single line break.
  virtual Result<void> writeLineBreak() = 0;
  // Writes out everything buffered.
  virtual Result<void> flush() = 0;
};

// Standard output: each LF written as CR LF, a lone CR kept, line-buffered on a console
// and block-buffered otherwise. A write fails with the pending interrupt, if any, before
// it writes. Failures name "<stdout>", with the operation "commitAndReleaseBuffer" for a
// failed write, "hPutChar" for a failed line break and "hFlush" for a failed flush.
TextOutput& standardOutput();

// True when `failure` is a write to standard output whose reading end was closed: the
// run then ends quietly. Standard output is never written to again after it.
bool isClosedStdout(const Failure& failure);

// Writes `bytes` unchanged to the standard error stream; failures are ignored, as there
// is nowhere left to report them.
void writeStderr(std::string_view bytes);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_CONSOLE_H_
