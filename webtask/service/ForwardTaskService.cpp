/*
 * Brings the manager's tasks in line with a wanted list in two passes: first it removes the
 * unwanted tasks, then it creates the missing ones.
 */
#include "webtask/service/ForwardTaskService.h"

#include "core/lang/Assert.h"
#include "core/lang/Console.h"
#include "webtask/task/ForwardTaskManager.h"

using gt::core::Array;
using gt::core::Console;

namespace webtask {

ForwardTaskService::ForwardTaskService(ForwardTaskManager* manager) : m_manager(manager) {
  GT_ASSERT(m_manager);
}

void ForwardTaskService::update(const Array<ForwardOption>& wanted) {
  m_options = wanted;
  // This is a copy, because removing a task changes the manager's list while this loop walks it.
  const Array<ForwardTask*> running = m_manager->tasks();
  for (ForwardTask* task : running) {
    if (m_options.contains(task->option())) continue;
    Console::printLog(task->key(), u"停止转发任务 [" + task->protocol() + u"] " + task->target());
    m_manager->remove(task);
  }
  for (const ForwardOption& option : m_options) {
    bool exists = false;
    // A duplicate option in wanted finds the task created for its first copy, so only one task
    // runs for it.
    for (ForwardTask* task : m_manager->tasks()) {
      if (task->option() == option) {
        exists = true;
        break;
      }
    }
    if (exists) continue;
    Console::printLog(option.key, u"启动转发任务 [" + option.protocol + u"] " + option.target);
    // An option with an unknown protocol is only reported; the next update tries it again.
    if (!m_manager->create(option))
      Console::printLine(u"转发任务启动失败, 协议: " + option.protocol);
  }
}

}  // namespace webtask
