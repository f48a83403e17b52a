#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/interrupt_os.h"

namespace kinreaders {
namespace {

int wake_pipe[2] = {-1, -1};

// Only async-signal-safe work: set the flag and wake any poll() on the pipe. The run
// itself notices the flag at its next check and unwinds as an ordinary failure.
void onInterrupt(int) {
  const int saved_errno = errno;
  noteInterrupt();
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

void waitForInterrupt(std::chrono::milliseconds most) {
  // The wake pipe stays readable once interrupted, so poll ends at once then; a signal
  // that arrives in the call ends it with EINTR.
  pollfd wake = {wake_pipe[0], POLLIN, 0};
  const int count = wake.fd >= 0 ? 1 : 0;
  [[maybe_unused]] int ready = ::poll(&wake, count, static_cast<int>(most.count()));
}

InterruptWakeHandle interruptWakeHandle() { return wake_pipe[0]; }

}  // namespace kinreaders
