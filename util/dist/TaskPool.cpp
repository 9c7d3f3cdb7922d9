#include "util/dist/TaskPool.h"

#include <utility>

#include "core/lang/Assert.h"

namespace gt {
namespace util {

using core::Thread;

TaskPool::TaskPool(int threadCount, std::function<void()> resultReady)
    : m_resultReady(std::move(resultReady)) {
  for (int i = 0; i < threadCount; ++i) {
    Thread* thread = new Thread();
    m_threads.append(thread);
    bool ret = thread->run([this, thread]() { _workerLoop(thread); });
    GT_ASSERT(ret);
  }
}

TaskPool::~TaskPool() {
  // Unstarted tasks are dropped before the workers are woken, so none of them runs.
  Task task;
  while (m_tasks.pop(task, 0)) {
  }
  for (Thread* thread : m_threads) thread->stop(0);
  // One empty task per worker wakes every one blocked on the queue to see the stop request.
  for (int i = 0; i < m_threads.count(); ++i) m_tasks.push(Task());
  for (Thread* thread : m_threads) delete thread;
  m_threads.clear();
  while (m_tasks.pop(task, 0)) {
  }
  Completion completion;
  while (m_results.pop(completion, 0)) {
  }
}

void TaskPool::post(Task task) {
  if (!task) return;
  ++m_pending;
  m_tasks.push(std::move(task));
}

void TaskPool::dispatch() {
  while (dispatchOne()) {
  }
}

bool TaskPool::dispatchOne() {
  Completion completion;
  if (!m_results.pop(completion, 0)) return false;
  --m_pending;
  if (completion) completion();
  return true;
}

void TaskPool::cancelPending() {
  Task task;
  while (m_tasks.pop(task, 0)) --m_pending;
}

void TaskPool::_workerLoop(Thread* thread) {
  while (thread->getState() == Thread::State::RUNNING) {
    Task task;
    m_tasks.pop(task, -1);
    // The empty task is the destructor's wake-up marker.
    if (!task) continue;
    Completion completion;
    task(completion);
    m_results.push(std::move(completion));
    if (m_resultReady) m_resultReady();
  }
}

}  // namespace util
}  // namespace gt
