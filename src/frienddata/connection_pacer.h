#ifndef KINREADERS_FRIENDDATA_CONNECTION_PACER_H_
#define KINREADERS_FRIENDDATA_CONNECTION_PACER_H_

#include <chrono>
#include <optional>

#include "base/result.h"

// The least time between the starts of two connections of one run. The service asks
// automated clients not to connect more than five times a second and bans those that do;
// a fast link, or a cache that already holds most of a circle, would pass that easily.
namespace kinreaders {

using PacerClock = std::chrono::steady_clock;

// How long a connection about to start at `now` must wait so that it starts no sooner
// than `min_interval` after `last_start`: zero for the first connection of a run (no
// `last_start`), for a zero interval, and once the interval has passed. Touches nothing.
PacerClock::duration waitBeforeConnection(std::optional<PacerClock::time_point> last_start,
                                          PacerClock::time_point now,
                                          std::chrono::milliseconds min_interval);

// Keeps the start of the last connection of one run; one per run, owned by the store.
class ConnectionPacer {
 public:
  explicit ConnectionPacer(std::chrono::milliseconds min_interval) : min_interval_(min_interval) {}

  // Returns once a connection may start, after waiting on the monotonic clock as
  // waitBeforeConnection says. Fails with Failure::interrupt() when the user interrupts
  // the wait (or had interrupted before).
  Result<void> awaitTurn() const;

  // Notes that a connection starts now: the next awaitTurn counts from here. Called just
  // before connecting, after the host lookup, so that the peer sees the connections
  // themselves spaced, whatever the lookups take.
  void noteConnectionStart() { last_start_ = PacerClock::now(); }

 private:
  std::chrono::milliseconds min_interval_;
  std::optional<PacerClock::time_point> last_start_;
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_CONNECTION_PACER_H_
