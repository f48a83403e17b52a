#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "platform/process.h"
#include "platform/windows_unicode.h"

namespace kinreaders {

// The narrow argv of the C runtime has lost every character outside the ANSI code
// page, so the arguments are taken from the Unicode command line instead.
ProgramArguments readProgramArguments(int, char**) {
  ProgramArguments program;
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return program;
  if (count > 0) program.invocation_name = invocationNameFromPath(utf8FromWide(arguments[0]));
  for (int i = 1; i < count; ++i) program.arguments.push_back(utf8FromWide(arguments[i]));
  ::LocalFree(arguments);
  return program;
}

std::span<const std::string_view> platformHelpOptions() {
  static constexpr std::string_view kOptions[] = {"/?"};
  return kOptions;
}

}  // namespace kinreaders
