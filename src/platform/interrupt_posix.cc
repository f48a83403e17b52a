#include "platform/interrupt_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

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

Result<void> waitUnlessInterrupted(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    KINREADERS_RETURN_IF_FAILED(checkInterrupt());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {};
    // The wake pipe stays readable once interrupted, so poll ends at once then; a signal
    // that arrives in the call ends it with EINTR. Either way the check above follows.
    pollfd wake = {wake_pipe[0], POLLIN, 0};
    const int count = wake.fd >= 0 ? 1 : 0;
    const long long most = 1000 * 1000;
    [[maybe_unused]] int ready =
        ::poll(&wake, count, static_cast<int>(std::min<long long>(left.count(), most)));
  }
}

int interruptWakeFd() { return wake_pipe[0]; }

}  // namespace kinreaders
