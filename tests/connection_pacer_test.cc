#include "frienddata/connection_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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

// On the real clock: lower bounds only, which a busy machine cannot break.
TEST(ConnectionPacerTest, AwaitTurnHoldsTheNextStartBackByTheInterval) {
  ConnectionPacer pacer(milliseconds(80));
  ASSERT_TRUE(pacer.awaitTurn().ok());
  pacer.noteConnectionStart();
  const PacerClock::time_point noted = PacerClock::now();
  ASSERT_TRUE(pacer.awaitTurn().ok());
  EXPECT_GE(PacerClock::now() - noted, milliseconds(80));
}

}  // namespace
}  // namespace kinreaders
