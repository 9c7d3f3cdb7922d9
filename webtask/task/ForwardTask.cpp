/*
 * Runs a forward task's thread. Each pass opens a tunnel and binds the key, then drives the tunnel
 * and the subclass's channel manager until the tunnel closes or a stop is asked, then waits out
 * the rest of the retry period. Readers on other threads see the counters through atomics. They
 * ask for a snapshot by clearing a flag, which the loop sets again after filling the snapshot
 * under m_lock.
 */
#include "webtask/task/ForwardTask.h"

#include "core/lang/Assert.h"
#include "core/lang/Console.h"
#include "core/lang/LockGuard.h"
#include "core/util/Clock.h"
#include "core/util/Timer.h"
#include "net/socket/SocketEventSelector.h"
#include "webtask/forward/TunnelChannel.h"

using gt::core::Array;
using gt::core::LockGuard;
using gt::core::String;
using gt::core::Thread;
using gt::core::Timer;

namespace webtask {

ForwardTask::ForwardTask(AccessControlService* acSvr, const ForwardOption& option,
                         const ForwardTimings& timings)
    : m_acSvr(acSvr),
      m_server(option.server),
      m_key(option.key),
      m_protocol(option.protocol),
      m_target(option.target),
      m_timings(timings) {
  GT_ASSERT(acSvr);
}

ForwardTask::~ForwardTask() {
  // A subclass stops the thread before its own parts go; this only catches a forgotten stop.
  m_thread.stop(-1);
}

void ForwardTask::_start() {
  const bool started = m_thread.run([this]() { _threadLoop(); });
  GT_ASSERT(started);
}

void ForwardTask::_stop() {
  // Ask first, then wake the session's wait so that it notices now rather than within a second,
  // then wait for the thread (the session still unbinds).
  m_thread.stop(0);
  {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (m_sessionSelector) m_sessionSelector->wake();
  }
  m_thread.stop(-1);
}

bool ForwardTask::getConnections(Array<ForwardConnection>* out) {
  if (m_delay.load() < 0) {
    out->clear();
    return true;
  }
  // Clearing the flag is the request. The task thread answers within one loop pass, and polling
  // every 10 ms waits up to SNAPSHOT_WAIT for it.
  m_snapshotReady.store(false);
  Timer deadline(SNAPSHOT_WAIT);
  while (!m_snapshotReady.load()) {
    if (deadline.isExpired()) return false;
    gt::core::Clock::sleep(10);
  }
  LockGuard guard(&m_lock);
  *out = m_snapshot;
  return true;
}

void ForwardTask::_log(const String& message) const {
  gt::core::Console::printLog(m_key, message);
}

void ForwardTask::_threadLoop() {
  while (m_thread.getState() == Thread::State::RUNNING) {
    // The period starts before the session, so a session that fails at once still waits out the
    // full retry period before the next one.
    Timer period(m_timings.retryPeriod);
    _session();
    while (m_thread.getState() == Thread::State::RUNNING && !period.isExpired()) {
      const int left = period.remaining();
      // Sleeps in slices of at most 100 ms so that a stop is noticed: with 37 ms left it sleeps
      // 37, with none left it sleeps 1.
      gt::core::Clock::sleep(left < 100 ? (left > 0 ? left : 1) : 100);
    }
  }
}

void ForwardTask::_session() {
  m_connectionCount.store(0);
  m_delay.store(-1);
  if (m_server.isEmpty()) {
    _log(u"服务器地址无效");
    return;
  }
  _log(u"正在连接到: " + m_server);
  std::unique_ptr<TunnelChannel> tunnel = _openTunnel();
  {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    m_sessionSelector = tunnel->selector();
  }
  // Declared after tunnel, so on every return it clears the pointer before the tunnel and its
  // selector are destroyed.
  struct Forget {
    ForwardTask* task;
    ~Forget() {
      std::lock_guard<std::mutex> guard(task->m_sessionLock);
      task->m_sessionSelector = nullptr;
    }
  } forget{this};
  if (!tunnel->isOpen()) {
    _log(u"连接失败: " + m_server);
    return;
  }
  _attach(tunnel.get());
  _log(u"正在绑定通道: " + m_server + u" [" + m_protocol + u"]");
  if (!tunnel->bind(m_key)) {
    _log(u"绑定通道失败: " + tunnel->msg());
    _detach();
    return;
  }
  _log(u"在线");
  while (m_thread.getState() == Thread::State::RUNNING) {
    if (!tunnel->isOpen()) {
      _log(u"通道服务器断开: " + m_server);
      break;
    }
    tunnel->tick();
    _update();
    m_connectionCount.store(_channelCount());
    m_delay.store(static_cast<int>(tunnel->delay()));
    // A flag set from any thread is acted on here, on the task thread where the hooks run.
    if (m_accessChanged.exchange(false)) _dropRefused();
    if (!m_snapshotReady.load()) {
      {
        LockGuard guard(&m_lock);
        m_snapshot.clear();
        _fillSnapshot(m_snapshot);
      }
      m_snapshotReady.store(true);
    }
  }
  // Only a stopped task unbinds; after a disconnect the tunnel is already closed.
  if (m_thread.getState() != Thread::State::RUNNING) tunnel->unbind();
  m_connectionCount.store(0);
  m_delay.store(-1);
  // The channels go first: they still report their end through the tunnel.
  _detach();
}

}  // namespace webtask
