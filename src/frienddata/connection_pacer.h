#ifndef KINREADERS_FRIENDDATA_CONNECTION_PACER_H_
#define KINREADERS_FRIENDDATA_CONNECTION_PACER_H_

#include <chrono>
#include <optional>
#include <utility>

#include "base/result.h"
#include "platform/tcp_socket.h"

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

// Opens the connections of one run, each no sooner than the least interval after the one
// before it; one per run, owned by the store.
class ConnectionPacer {
 public:
  explicit ConnectionPacer(std::chrono::milliseconds min_interval) : min_interval_(min_interval) {}

  // Opens one connection: waits on the monotonic clock as waitBeforeConnection says,
  // then starts the download's deadline of `download_seconds`, calls `find_peer(deadline)`
  // (the host lookup, giving a Result of the peer's address) and, with that address,
  // `connect(address, deadline)`, whose Result it returns. The wait is the run's own, not
  // the peer's slowness, so the deadline starts after it. The start of the connection is
  // noted after the lookup, just before connecting, so that the peer sees the connections
  // themselves spaced, whatever the lookups take. Fails with Failure::interrupt() when the
  // user interrupts the wait (or had interrupted before), or with the failure of
  // `find_peer` (then `connect` is not called) or of `connect`, unchanged.
  template <typename FindPeer, typename Connect>
  auto openConnection(int download_seconds, FindPeer&& find_peer, Connect&& connect)
      -> decltype(connect(*find_peer(std::declval<const DownloadDeadline&>()),
                          std::declval<const DownloadDeadline&>())) {
    KINREADERS_RETURN_IF_FAILED(awaitTurn());
    const DownloadDeadline deadline = DownloadDeadline::startingNow(download_seconds);
    auto peer = find_peer(deadline);
    if (!peer.ok()) return peer.takeFailure();
    last_start_ = PacerClock::now();
    return connect(*peer, deadline);
  }

 private:
  Result<void> awaitTurn() const;

  std::chrono::milliseconds min_interval_;
  std::optional<PacerClock::time_point> last_start_;
};

}  // namespace kinreaders

#endif  // KINREADERS_FRIENDDATA_CONNECTION_PACER_H_
