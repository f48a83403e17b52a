#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "platform/process.h"
#include "platform/unicode_windows.h"

namespace kinreaders {
namespace {

// Keeps the program's own folder, and the current one, out of the search for every DLL
// loaded from here on, by the program or by the system on its behalf (Winsock and
// Schannel load helpers of their own). Runs while the program starts, before main, in
// every Windows program: main reads its arguments through this file, so the linker
// always takes it. The call came to Windows 7 with an update of 2011 (KB2533623), so it
// is looked up rather than imported; without it, nothing changes here, and the https
// program still names the DLLs it loads by their full path (system_tls_windows.cc).
[[maybe_unused]] const bool kSearchSystemFolderOnly = [] {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel != nullptr ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  if (found == nullptr) return false;
  // Through a function type without parameters, the one cast that compilers accept
  // between function pointer types.
  const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(found));
  return set(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}();

}  // namespace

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
