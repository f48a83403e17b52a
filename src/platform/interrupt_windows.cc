#include <windows.h>

#include <chrono>

#include "platform/interrupt.h"
#include "platform/interrupt_os.h"

namespace kinreaders {
namespace {

// How long the handler of a closing console keeps the process alive for the run to
// unwind: Windows ends the process when the handler returns, and gives it 5 seconds.
constexpr DWORD kCloseGraceMilliseconds = 4500;

HANDLE interrupt_event = nullptr;
HANDLE main_thread = nullptr;

// Runs on a thread of its own that the system starts. It only sets the flag, signals
// the event and cancels a blocking write of the main thread (a pipe nobody drains);
// the run notices the flag at its next check and unwinds as an ordinary failure, so
// standard output is flushed by the entry point as on every other end.
BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  noteInterrupt();
  if (interrupt_event != nullptr) ::SetEvent(interrupt_event);
  if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Returning would end the process at once, with no flush and the wrong status.
    // When main returns first, the process exit ends this thread and the wait with it.
    ::Sleep(kCloseGraceMilliseconds);
  }
  return TRUE;
}

}  // namespace

void installInterruptHandlers() {
  interrupt_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  // A console started with Ctrl+C disabled (start /b, some CI runners) passes it on
  // only when the process asks again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitForInterrupt(std::chrono::milliseconds most) {
  const DWORD milliseconds = static_cast<DWORD>(most.count());
  if (interrupt_event != nullptr) {
    ::WaitForSingleObject(interrupt_event, milliseconds);
  } else {
    ::Sleep(milliseconds);
  }
}

InterruptWakeHandle interruptWakeHandle() { return interrupt_event; }

}  // namespace kinreaders
