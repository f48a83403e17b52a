#include "platform/interrupt_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace kinreaders {
namespace {

volatile sig_atomic_t interrupted = 0;
int wake_pipe[2] = {-1, -1};

// Only async-signal-safe work: set the flag and wake any poll() on the pipe. The run
// itself notices the flag at its next check and unwinds as an ordinary failure.
void onInterrupt(int) {
  const int saved_errno = errno;
  interrupted = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void makeNonBlockingCloseOnExec(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

void installInterruptHandlers() {
  // A closed pipe must arrive as EPIPE, which the run handles, not as a fatal signal.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe(wake_pipe) == 0) {
    makeNonBlockingCloseOnExec(wake_pipe[0]);
    makeNonBlockingCloseOnExec(wake_pipe[1]);
  }
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns EINTR, and its caller checks the flag.
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

Result<void> checkInterrupt() {
  if (interrupted) return Failure::interrupt();
  return {};
}

int interruptWakeFd() { return wake_pipe[0]; }

}  // namespace kinreaders
