#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/windows_interrupt.h"

namespace kinreaders {
namespace {

// How long the handler of a closing console keeps the process alive for the run to
// unwind: Windows ends the process when the handler returns, and gives it 5 seconds.
constexpr DWORD kCloseGraceMilliseconds = 4500;

std::atomic<bool> interrupted{false};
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
  interrupted.store(true);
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

Result<void> checkInterrupt() {
  if (interrupted.load()) return Failure::interrupt();
  return {};
}

Result<void> waitUnlessInterrupted(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {};
    // A wait may end a little early with the system's timer; the loop waits the rest.
    const DWORD most = 1000 * 1000;
    const DWORD milliseconds = static_cast<DWORD>(std::min<long long>(left.count(), most));
    if (interrupt_event != nullptr) {
      ::WaitForSingleObject(interrupt_event, milliseconds);
    } else {
      ::Sleep(milliseconds);
    }
  }
}

HANDLE interruptEvent() { return interrupt_event; }

}  // namespace kinreaders
