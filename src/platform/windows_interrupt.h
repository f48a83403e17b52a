#ifndef KINREADERS_PLATFORM_WINDOWS_INTERRUPT_H_
#define KINREADERS_PLATFORM_WINDOWS_INTERRUPT_H_

#include <windows.h>

// Included by the Windows implementation files only.
namespace kinreaders {

// A manual-reset event that becomes signalled once the user has interrupted the run,
// for waits next to a socket event, so that a wait on the network ends at once. Null
// before installInterruptHandlers.
HANDLE interruptEvent();

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_WINDOWS_INTERRUPT_H_
