#include "core/util/Timer.h"

#include <cstdint>

#include "core/util/Clock.h"

namespace gt {
namespace core {

Timer::Timer() : m_start(Clock::millis()), m_interval(0) {}

Timer::Timer(int intervalMs)
    : m_start(Clock::millis()), m_interval(intervalMs < 0 ? 0 : intervalMs) {}

void Timer::restart() {
  m_start = Clock::millis();
}

void Timer::restart(int intervalMs) {
  m_interval = intervalMs < 0 ? 0 : intervalMs;
  m_start = Clock::millis();
}

void Timer::restartAt(long long nowMs) {
  m_start = nowMs;
}

int Timer::elapsedAt(long long nowMs) const {
  // Wrap-around arithmetic on purpose: the difference lives in 32 signed bits.
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(nowMs) - static_cast<uint64_t>(m_start)));
}

int Timer::elapsed() const {
  return elapsedAt(Clock::millis());
}

bool Timer::isExpiredAt(long long nowMs) const {
  const int e = elapsedAt(nowMs);
  return e < 0 || e >= m_interval;
}

bool Timer::isExpired() const {
  return isExpiredAt(Clock::millis());
}

int Timer::remainingAt(long long nowMs) const {
  const int e = elapsedAt(nowMs);
  if (e < 0 || e >= m_interval) return 0;
  return m_interval - e;
}

int Timer::remaining() const {
  return remainingAt(Clock::millis());
}

void Timer::advanceAt(long long nowMs) {
  if (m_interval <= 0) return;
  const int e = elapsedAt(nowMs);
  // Floor division, so that after a backwards step of the clock the start lands at or before now
  // again and the timer resumes its period instead of staying expired.
  long long n = e / m_interval;
  if (e < 0 && e % m_interval != 0) --n;
  m_start += n * m_interval;
}

void Timer::advance() {
  advanceAt(Clock::millis());
}

void Timer::shorten(int d) {
  if (m_interval > 0 && d > 0) m_start -= d;
}

}  // namespace core
}  // namespace gt
