#pragma once
// A blocking first-in first-out queue between threads (the task pool's task and result queues).
// Any number of producers and consumers; every item is popped exactly once, in push order.

#include <utility>

#include "core/lang/Assert.h"
#include "core/lang/CriticalSection.h"
#include "core/lang/LockGuard.h"
#include "core/lang/Queue.h"
#include "core/lang/Semaphore.h"

namespace gt {
namespace core {

template <class T>
class AtomicQueue {
 public:
  AtomicQueue() = default;
  AtomicQueue(const AtomicQueue&) = delete;
  AtomicQueue& operator=(const AtomicQueue&) = delete;
  virtual ~AtomicQueue() = default;

  void push(const T& item) {
    LockGuard guard(m_lock);
    m_queue.push(item);
    GT_ASSERT(m_sem.signal());
  }
  void push(T&& item) {
    LockGuard guard(m_lock);
    m_queue.push(std::move(item));
    GT_ASSERT(m_sem.signal());
  }

  // Moves the head into value; false when nothing arrived within timeoutMs (negative: no limit).
  bool pop(T& value, int timeoutMs) {
    if (!m_sem.wait(timeoutMs)) return false;
    LockGuard guard(m_lock);
    T& pvalue = value;
    GT_ASSERT(m_queue.pop(pvalue));
    return true;
  }

  int count() {
    LockGuard guard(m_lock);
    return m_queue.count();
  }

 private:
  Queue<T> m_queue;
  Semaphore m_sem;
  CriticalSection m_lock;
};

}  // namespace core
}  // namespace gt
