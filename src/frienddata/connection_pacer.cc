/*
 * Spaces the connections of a run: waitBeforeConnection computes the gap still owed since the last
 * start, and awaitTurn sleeps that long, interruptibly, before openConnection proceeds.
 */
#include "frienddata/connection_pacer.h"

#include "platform/interrupt.h"

namespace kinreaders {

PacerClock::duration waitBeforeConnection(std::optional<PacerClock::time_point> last_start,
                                          PacerClock::time_point now,
                                          std::chrono::milliseconds min_interval) {
  // A negative interval is treated like zero.
  if (!last_start || min_interval <= std::chrono::milliseconds::zero()) {
    return PacerClock::duration::zero();
  }
  const PacerClock::time_point earliest = *last_start + min_interval;
  // With the last start at 0 ms, an interval of 200 ms and now at 150 ms, the wait is 50 ms.
  if (now >= earliest) return PacerClock::duration::zero();
  return earliest - now;
}

Result<void> ConnectionPacer::awaitTurn() const {
  const PacerClock::duration wait =
      waitBeforeConnection(last_start_, PacerClock::now(), min_interval_);
  if (wait == PacerClock::duration::zero()) return {};
  // Rounded up: a wait a little too long keeps the interval, one too short does not.
  return waitUnlessInterrupted(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

}  // namespace kinreaders
