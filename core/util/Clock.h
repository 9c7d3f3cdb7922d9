#pragma once
// The millisecond clock and the sleep helper every loop of the system paces itself with.
// Stateless; any thread.

namespace gt {
namespace core {

class Clock {
 public:
  // Milliseconds of a monotonic clock (its origin is arbitrary); 0 when the clock is unavailable.
  static long long millis();
  // Sleeps ms milliseconds (interrupted sleeps resume); 0 yields the processor; negative returns.
  static void sleep(int ms);
};

}  // namespace core
}  // namespace gt
