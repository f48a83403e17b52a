#ifndef KINREADERS_PLATFORM_CONSOLE_H_
#define KINREADERS_PLATFORM_CONSOLE_H_

#include <string_view>

#include "platform/result.h"

// Standard output as a text stream: each LF written as CR LF, a lone CR kept,
// line-buffered on a console and block-buffered otherwise. Failures name "<stdout>".
namespace kinreaders {

// Writes `text` (ASCII); a failed write is "commitAndReleaseBuffer".
Result<void> writeStdout(std::string_view text);
// Writes a single line break; a failed write is "hPutChar".
Result<void> writeStdoutLineBreak();
// Writes out everything buffered; a failed write is "hFlush".
Result<void> flushStdout();

// True when `failure` is a write to standard output whose reading end was closed: the
// run then ends quietly. Standard output is never written to again after it.
bool isClosedStdout(const Failure& failure);

// Writes `bytes` unchanged to the standard error stream; failures are ignored, as there
// is nowhere left to report them.
void writeStderr(std::string_view bytes);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_CONSOLE_H_
