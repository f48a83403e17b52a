#ifndef KINREADERS_PLATFORM_INTERRUPT_OS_H_
#define KINREADERS_PLATFORM_INTERRUPT_OS_H_

#include <chrono>

// What each system provides beneath the interrupt (interrupt_posix.cc,
// interrupt_windows.cc): its handlers record the interrupt with noteInterrupt, and it
// has one way to wait for it; the flag, its check and the wait loop are interrupt.cc's.
// Included by the platform's implementation files only.
namespace kinreaders {

// Records the user's interrupt. Safe in a signal handler and on another thread.
void noteInterrupt();

// Blocks for at most `most`, ending at once when the user interrupts the run (also when
// that has happened already) and maybe earlier for other reasons; the caller checks the
// flag and the clock again. Before installInterruptHandlers it only sleeps.
void waitForInterrupt(std::chrono::milliseconds most);

// What becomes ready once the user has interrupted the run, for a wait next to a
// socket, so that a wait on the network ends at once: a descriptor that becomes
// readable (POSIX), -1 before installInterruptHandlers; a manual-reset event that
// becomes signalled (Windows, a HANDLE), null before it.
#ifdef _WIN32
using InterruptWakeHandle = void*;
#else
using InterruptWakeHandle = int;
#endif
InterruptWakeHandle interruptWakeHandle();

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_INTERRUPT_OS_H_
