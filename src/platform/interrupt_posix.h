#ifndef KINREADERS_PLATFORM_INTERRUPT_POSIX_H_
#define KINREADERS_PLATFORM_INTERRUPT_POSIX_H_

// Included by the POSIX implementation files only.
namespace kinreaders {

// A descriptor that becomes readable once the user has interrupted the run, for
// poll() next to a socket, so that a wait on the network ends at once. -1 before
// installInterruptHandlers.
int interruptWakeFd();

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_INTERRUPT_POSIX_H_
