#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/console_os.h"
#include "platform/error_windows.h"
#include "platform/interrupt.h"

namespace kinreaders {
namespace {

// WriteFile takes a 32-bit count.
constexpr std::size_t kMaxWrite = 1 << 30;

}  // namespace

bool stdoutIsConsole() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

// The bytes go to the handle itself, past the C runtime, which would translate LF
// once more in text mode.
Result<void> writeStdoutBytes(std::string_view bytes, const char* name, const char* operation) {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      // The interrupt handler cancels a write that a reader leaves waiting.
      if (error == ERROR_OPERATION_ABORTED) {
        KINREADERS_RETURN_IF_FAILED(checkInterrupt());
        continue;
      }
      // A closed pipe answers ERROR_BROKEN_PIPE or ERROR_NO_DATA; both become EPIPE,
      // the "resource vanished" kind that ends the run quietly.
      return windowsFailure(name, operation, error);
    }
    bytes.remove_prefix(written);
  }
  return {};
}

void writeStderrBytes(std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace kinreaders
