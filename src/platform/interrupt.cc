#include "platform/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/interrupt_os.h"

namespace kinreaders {
namespace {

// Set from a signal handler (POSIX) or from a thread the system starts (Windows): both
// need an atomic that takes no lock.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> interrupted{false};

}  // namespace

void noteInterrupt() { interrupted.store(true); }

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
    // A wait may end a little early (a signal, the system's timer); the loop waits the
    // rest. Each wait is bounded, so that its count fits every system's call.
    waitForInterrupt(std::min(left, std::chrono::milliseconds(1000 * 1000)));
  }
}

}  // namespace kinreaders
