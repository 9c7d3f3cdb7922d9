#pragma once
// The largest gap between the ticks of a 10 ms timer on the window thread since it was made or
// last reset: how long the window could not have answered the player. Window thread only; shared
// by the window tests and the stall benchmark.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace uitest {

class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&m_timer, &QTimer::timeout, [this]() {
      const qint64 now = m_clock.elapsed();
      if (now - m_last > m_largest) m_largest = now - m_last;
      m_last = now;
    });
    m_clock.start();
    m_timer.start(10);
  }
  void reset() {
    m_last = m_clock.elapsed();
    m_largest = 0;
  }
  // The largest gap so far; a stall still under way counts too.
  qint64 largestGapMs() const {
    const qint64 open = m_clock.elapsed() - m_last;
    return open > m_largest ? open : m_largest;
  }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_largest = 0;
};

}  // namespace uitest
