#pragma once
// An interval timer over the millisecond clock: periodic ticks, deadlines and idle limits.
// Plain value owned by whoever polls it; not synchronised.
//
// Differences are taken in 32-bit signed milliseconds, so a negative difference (the clock went
// backwards or a timer outlived the 32-bit range) counts as expired rather than as "not yet".
// Every query also has a form taking the current time, for callers that read the clock once
// per turn of their loop.

namespace gt {
namespace core {

class Timer {
 public:
  // Interval 0: expired at once.
  Timer();
  // A negative interval counts as 0.
  explicit Timer(int intervalMs);
  Timer(const Timer&) = default;
  Timer& operator=(const Timer&) = default;
  virtual ~Timer() = default;

  void restart();
  void restart(int intervalMs);
  void restartAt(long long nowMs);

  bool isExpired() const;
  bool isExpiredAt(long long nowMs) const;
  // Milliseconds left before expiry, 0 once expired.
  int remaining() const;
  int remainingAt(long long nowMs) const;
  // now - start in 32-bit signed milliseconds.
  int elapsed() const;
  int elapsedAt(long long nowMs) const;

  int getInterval() const { return m_interval; }
  long long getStart() const { return m_start; }

  // Moves the start forward by whole intervals up to now, so a periodic tick keeps its phase
  // instead of drifting by the time it took to notice. Interval 0 does nothing.
  void advance();
  void advanceAt(long long nowMs);
  // Brings expiry d milliseconds closer (start moves back). Needs interval > 0 and d > 0.
  void shorten(int d);

 private:
  long long m_start;
  int m_interval;
};

}  // namespace core
}  // namespace gt
