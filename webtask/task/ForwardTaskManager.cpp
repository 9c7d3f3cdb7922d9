/*
 * Creates the forward task subclass that matches an option's protocol and keeps the pointers.
 * Tasks are deleted on removal or clearing, and each delete waits for that task's thread to stop.
 */
#include "webtask/task/ForwardTaskManager.h"

#include "core/lang/Assert.h"
#include "webtask/task/TcpForwardTask.h"
#include "webtask/task/UdpForwardTask.h"

namespace webtask {

ForwardTaskManager::ForwardTaskManager(AccessControlService* acs, const ForwardTimings& timings)
    : m_acs(acs), m_timings(timings) {
  GT_ASSERT(m_acs);
}

ForwardTaskManager::~ForwardTaskManager() {
  clear();
}

ForwardTask* ForwardTaskManager::create(const ForwardOption& option) {
  ForwardTask* task = nullptr;
  if (option.protocol == u"TCP") {
    task = new TcpForwardTask(m_acs, option, m_timings);
  } else if (option.protocol == u"UDP") {
    task = new UdpForwardTask(m_acs, option, m_timings);
  } else {
    return nullptr;
  }
  m_tasks.append(task);
  return task;
}

void ForwardTaskManager::remove(ForwardTask* task) {
  for (int i = m_tasks.count() - 1; i >= 0; --i) {
    if (m_tasks[i] != task) continue;
    m_tasks.removeAt(i);
    delete task;
    return;
  }
}

void ForwardTaskManager::clear() {
  // Deletes from the newest task back. Each task leaves the list before its delete, which blocks
  // until its thread stops.
  while (!m_tasks.isEmpty()) {
    ForwardTask* task = m_tasks.last();
    m_tasks.removeLast();
    delete task;
  }
}

}  // namespace webtask
