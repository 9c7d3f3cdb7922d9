/*
 * Implements Semaphore through a private SemaphoreImpl that keeps a count guarded by a mutex, with
 * a condition variable that wakes waiters when signal raises the count. Each public method asserts
 * that the implementation exists and then forwards to it.
 */
#include "core/lang/Semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/lang/Assert.h"

namespace gt {
namespace core {

class Semaphore::SemaphoreImpl {
 public:
  virtual ~SemaphoreImpl() = default;

  bool wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0) {
      // With no time limit, waits until a unit is there; the predicate form re-checks the count
      // after every wake-up, so spurious wake-ups do not take a unit.
      m_cond.wait(lock, [this] { return m_count > 0; });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_count > 0; })) {
      return false;
    }
    --m_count;
    return true;
  }

  bool signal(int n) {
    if (n <= 0) return false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Written as a subtraction so the check itself cannot overflow int.
      if (n > MAX_COUNT - m_count) return false;
      m_count += n;
    }
    // Notifies after the lock is released; one unit wakes one waiter, and several units wake all
    // waiters so each can compete for one.
    if (n == 1)
      m_cond.notify_one();
    else
      m_cond.notify_all();
    return true;
  }

  void drain() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int m_count = 0;
};

Semaphore::Semaphore() : m_sem(new SemaphoreImpl()) {
  GT_ASSERT(m_sem);
}

Semaphore::~Semaphore() = default;

bool Semaphore::wait(int timeoutMs) {
  GT_ASSERT(m_sem);
  return m_sem->wait(timeoutMs);
}

bool Semaphore::signal(int n) {
  GT_ASSERT(m_sem);
  return m_sem->signal(n);
}

void Semaphore::drain() {
  GT_ASSERT(m_sem);
  m_sem->drain();
}

}  // namespace core
}  // namespace gt
