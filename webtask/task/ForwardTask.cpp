#include "webtask/task/ForwardTask.h"

#include "core/lang/Assert.h"
#include "core/lang/Console.h"
#include "core/lang/LockGuard.h"
#include "core/util/Clock.h"

using gt::core::Array;
using gt::core::LockGuard;
using gt::core::String;
using gt::core::Thread;
using gt::core::Timer;

namespace webtask {

ForwardTask::ForwardTask(AccessControlService* acSvr, const ForwardOption& option)
    : m_acSvr(acSvr),
      m_server(option.server),
      m_key(option.key),
      m_protocol(option.protocol),
      m_target(option.target) {
  GT_ASSERT(acSvr);
}

ForwardTask::~ForwardTask() = default;

bool ForwardTask::getConnections(Array<ForwardConnection>* out) {
  if (m_delay.load() < 0) {
    out->clear();
    return true;
  }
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

void ForwardTask::_serveSnapshot(const std::function<void(Array<ForwardConnection>&)>& fill) {
  if (m_snapshotReady.load()) return;
  {
    LockGuard guard(&m_lock);
    m_snapshot.clear();
    fill(m_snapshot);
  }
  m_snapshotReady.store(true);
}

void ForwardTask::_log(const String& message) const {
  gt::core::Console::printLog(m_key, message);
}

void ForwardTask::_threadLoop(Thread& thread, const std::function<void()>& session) {
  while (thread.getState() == Thread::State::RUNNING) {
    Timer period(RETRY_PERIOD);
    session();
    while (thread.getState() == Thread::State::RUNNING && !period.isExpired()) {
      gt::core::Clock::sleep(100);
    }
  }
}

}  // namespace webtask
