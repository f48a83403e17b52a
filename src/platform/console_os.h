#ifndef KINREADERS_PLATFORM_CONSOLE_OS_H_
#define KINREADERS_PLATFORM_CONSOLE_OS_H_

#include <string_view>

#include "base/result.h"

// What each operating system provides beneath the console streams (one implementation
// file per platform); the buffering and translation above it are shared.
namespace kinreaders {

// True when standard output is a console (a terminal).
bool stdoutIsConsole();

// Writes all of `bytes` to standard output. A failure is the system's, naming `name` and
// `operation`.
Result<void> writeStdoutBytes(std::string_view bytes, const char* name, const char* operation);

// Writes all of `bytes` to the standard error stream, ignoring failures.
void writeStderrBytes(std::string_view bytes);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_CONSOLE_OS_H_
