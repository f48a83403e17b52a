#ifndef KINREADERS_PLATFORM_INTERRUPT_H_
#define KINREADERS_PLATFORM_INTERRUPT_H_

#include <chrono>

#include "base/result.h"

// The user's interrupt (Ctrl+C, Ctrl+Break, closing the console; SIGINT, SIGHUP,
// SIGTERM) only sets a flag. Every operation of the platform layer that can wait checks
// it, and blocking waits wake up for it, so the run ends promptly through an ordinary
// failure value (Failure::interrupt) and the entry point flushes standard output.
namespace kinreaders {

// Installs the handlers; also makes a closed pipe arrive as an error, not a signal.
// Called once, first thing in main.
void installInterruptHandlers();

// Failure::interrupt() once the user has interrupted the run.
Result<void> checkInterrupt();

// Waits `duration` on the monotonic clock, doing nothing else, or fails with
// Failure::interrupt() as soon as the user interrupts the run (at once when that has
// happened already). Before installInterruptHandlers it only waits.
Result<void> waitUnlessInterrupted(std::chrono::milliseconds duration);

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_INTERRUPT_H_
