#include "frienddata/connection_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/failure.h"

namespace kinreaders {
namespace {

using std::chrono::milliseconds;

TEST(ConnectionPacerTest, WaitsForTheRestOfTheIntervalSinceTheLastStart) {
  const PacerClock::time_point start = PacerClock::now();
  static const struct {
    bool after_a_start;  // false: the first connection of the run
    int now_ms;          // since the last start
    int interval_ms;
    int wait_ms;
  } kCases[] = {
      {false, 0, 200, 0},  {true, 0, 200, 200},  {true, 1, 200, 199}, {true, 150, 200, 50},
      {true, 200, 200, 0}, {true, 5000, 200, 0}, {true, 0, 0, 0},     {true, 0, 60000, 60000},
  };
  for (const auto& c : kCases) {
    const std::optional<PacerClock::time_point> last_start =
        c.after_a_start ? std::optional(start) : std::nullopt;
    EXPECT_EQ(milliseconds(c.wait_ms),
              waitBeforeConnection(last_start, start + milliseconds(c.now_ms),
                                   milliseconds(c.interval_ms)))
        << "after a start: " << c.after_a_start << ", now: " << c.now_ms
        << " ms, interval: " << c.interval_ms << " ms";
  }
}

// A lookup that takes `lookup_ms`, then a connect that notes when it was called and which
// deadline it was given.
struct PacedConnection {
  PacerClock::time_point connected;
  PacerClock::time_point lookup_deadline;
  PacerClock::time_point connect_deadline;
};

Result<PacedConnection> openTimed(ConnectionPacer& pacer, int lookup_ms, int download_seconds) {
  PacerClock::time_point lookup_deadline;
  return pacer.openConnection(
      download_seconds,
      [&](const DownloadDeadline& deadline) -> Result<int> {
        lookup_deadline = deadline.at;
        std::this_thread::sleep_for(milliseconds(lookup_ms));
        return 7;
      },
      [&](int address, const DownloadDeadline& deadline) -> Result<PacedConnection> {
        EXPECT_EQ(7, address);
        return PacedConnection{PacerClock::now(), lookup_deadline, deadline.at};
      });
}

// On the real clock: lower bounds only, which a busy machine cannot break.
TEST(ConnectionPacerTest,
     ConnectsNoSoonerThanTheIntervalAfterTheLastConnectWhateverTheLookupTakes) {
  // The start counts from the connect, after the lookup: counted from before a lookup that
  // takes most of the interval, the next connect would come that much sooner.
  ConnectionPacer pacer(milliseconds(80));
  std::optional<PacerClock::time_point> last;
  for (int i = 0; i < 3; ++i) {
    Result<PacedConnection> opened = openTimed(pacer, 60, 600);
    ASSERT_TRUE(opened.ok()) << renderFailureMessage(opened.failure());
    if (last) {
      EXPECT_GE(opened->connected - *last, milliseconds(80)) << "connection " << i;
    }
    last = opened->connected;
  }
}

TEST(ConnectionPacerTest, TheDownloadsDeadlineStartsAfterTheWait) {
  ConnectionPacer pacer(milliseconds(80));
  Result<PacedConnection> first = openTimed(pacer, 0, 5);
  ASSERT_TRUE(first.ok()) << renderFailureMessage(first.failure());
  Result<PacedConnection> second = openTimed(pacer, 0, 5);
  ASSERT_TRUE(second.ok()) << renderFailureMessage(second.failure());
  // Started before the wait, it would end up to 80 ms sooner.
  EXPECT_GE(second->lookup_deadline - first->connected, milliseconds(80) + std::chrono::seconds(5));
  EXPECT_EQ(second->lookup_deadline, second->connect_deadline);
}

TEST(ConnectionPacerTest, PassesUpTheFailureOfTheLookupOrTheConnectUnchanged) {
  ConnectionPacer pacer(milliseconds(0));
  bool connected = false;
  Result<int> failed_lookup = pacer.openConnection(
      600, [](const DownloadDeadline&) -> Result<int> { return Failure::userError("lookup"); },
      [&](int, const DownloadDeadline&) -> Result<int> {
        connected = true;
        return 1;
      });
  ASSERT_FALSE(failed_lookup.ok());
  EXPECT_EQ("user error (lookup)", renderFailureMessage(failed_lookup.failure()));
  EXPECT_FALSE(connected) << "connected after a failed lookup";

  Result<int> failed_connect = pacer.openConnection(
      600, [](const DownloadDeadline&) -> Result<int> { return 1; },
      [](int, const DownloadDeadline&) -> Result<int> { return Failure::userError("connect"); });
  ASSERT_FALSE(failed_connect.ok());
  EXPECT_EQ("user error (connect)", renderFailureMessage(failed_connect.failure()));
}

}  // namespace
}  // namespace kinreaders
