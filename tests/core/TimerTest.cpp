// Timer arithmetic in 32-bit signed milliseconds, driven by explicit clock readings; the clock
// and sleep helper against the real clock.
#include <gtest/gtest.h>

#include "core/util/Clock.h"
#include "core/util/Timer.h"

using gt::core::Clock;
using gt::core::Timer;

namespace {
const long long T = 5000000;  // an arbitrary clock reading to start from

Timer startedAt(long long t, int interval) {
  Timer timer(interval);
  timer.restartAt(t);
  return timer;
}
}  // namespace

TEST(TimerTest, ExpiryAndRemainingAroundTheInterval) {
  struct Row {
    long long now;
    bool expired;
    int remaining;
  };
  const Row rows[] = {
      {T, false, 1000},    {T + 400, false, 600}, {T + 999, false, 1},
      {T + 1000, true, 0}, {T + 5000, true, 0},   {T - 1, true, 0},  // the clock went backwards
  };
  Timer timer = startedAt(T, 1000);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.now - T);
    EXPECT_EQ(timer.isExpiredAt(r.now), r.expired);
    EXPECT_EQ(timer.remainingAt(r.now), r.remaining);
  }
  EXPECT_EQ(timer.getInterval(), 1000);
}

TEST(TimerTest, IntervalZeroAndNegativeExpireAtOnce) {
  EXPECT_TRUE(Timer().isExpired());
  Timer negative(-50);
  EXPECT_EQ(negative.getInterval(), 0);
  EXPECT_TRUE(negative.isExpired());
  negative.restart(-1);
  EXPECT_EQ(negative.getInterval(), 0);
  Timer t = startedAt(T, 0);
  EXPECT_TRUE(t.isExpiredAt(T));
  EXPECT_EQ(t.remainingAt(T), 0);
  t.advanceAt(T + 777);  // no whole intervals of 0 to add
  EXPECT_EQ(t.getStart(), T);
}

TEST(TimerTest, AdvanceKeepsThePhase) {
  struct Row {
    long long now;
    long long start;
  };
  const Row rows[] = {
      {T + 2500, T + 2000}, {T + 999, T}, {T + 1000, T + 1000}, {T, T},
      {T - 1, T - 1000},  // clock stepped back: start lands at or before now again
      {T - 2000, T - 2000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.now - T);
    Timer t = startedAt(T, 1000);
    t.advanceAt(r.now);
    EXPECT_EQ(t.getStart(), r.start);
    EXPECT_FALSE(r.now >= t.getStart() + 1000);
  }
}

TEST(TimerTest, ShortenMovesExpiryCloser) {
  Timer t = startedAt(T, 1000);
  t.shorten(300);
  EXPECT_EQ(t.remainingAt(T), 700);
  EXPECT_TRUE(t.isExpiredAt(T + 700));
  t.shorten(0);
  t.shorten(-5);
  EXPECT_EQ(t.remainingAt(T), 700);
  Timer zero = startedAt(T, 0);
  zero.shorten(100);
  EXPECT_EQ(zero.getStart(), T);
}

TEST(TimerTest, DifferencesWrapIn32Bits) {
  Timer t = startedAt(0, 1000);
  // 2^32 + 5 ms later the 32-bit difference reads 5: not expired.
  EXPECT_EQ(t.elapsedAt((1LL << 32) + 5), 5);
  EXPECT_FALSE(t.isExpiredAt((1LL << 32) + 5));
  // Past 2^31 ms the difference turns negative, which counts as expired.
  EXPECT_LT(t.elapsedAt(1LL << 31), 0);
  EXPECT_TRUE(t.isExpiredAt(1LL << 31));
  EXPECT_EQ(t.remainingAt(1LL << 31), 0);
}

TEST(ClockTest, SleepLetsTheClockMoveOnAndNegativeReturnsAtOnce) {
  const long long a = Clock::millis();
  EXPECT_GT(a, 0);
  Clock::sleep(20);
  const long long b = Clock::millis();
  EXPECT_GE(b - a, 20);
  Clock::sleep(-1000);  // must not block
  Clock::sleep(0);
  EXPECT_LT(Clock::millis() - b, 1000);

  Timer timer(10);
  EXPECT_FALSE(timer.isExpired() && timer.elapsed() < 10);
  Clock::sleep(15);
  EXPECT_TRUE(timer.isExpired());
  EXPECT_EQ(timer.remaining(), 0);
}
