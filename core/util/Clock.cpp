/*
 * Reads the monotonic clock in whole milliseconds and sleeps with nanosleep, which writes the time
 * still left into left, so an interrupted sleep resumes for only that part.
 */
#include "core/util/Clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace gt {
namespace core {

long long Clock::millis() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Clock::sleep(int ms) {
  if (ms < 0) return;
  if (ms == 0) {
    sched_yield();
    return;
  }
  struct timespec left;
  left.tv_sec = ms / 1000;
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace core
}  // namespace gt
