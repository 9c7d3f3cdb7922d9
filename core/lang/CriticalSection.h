#pragma once
// A recursive lock with a hold counter: guards a forward task's connection snapshot, the access
// rules, the console and every AtomicQueue. Any thread; each lock needs its own unlock.

#include <atomic>
#include <mutex>
#include <thread>

#include "core/lang/ILock.h"

namespace gt {
namespace core {

class CriticalSection : public ILock {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection() override = default;

  void lock() override;
  // An unlock without a matching lock by the calling thread is ignored.
  void unlock() override;
  bool tryLock() override;
  // True while some thread holds the lock.
  bool isLocked() const override;

 private:
  std::recursive_mutex m_mutex;
  std::atomic<int> m_count{0};
  // The holder; only the holder may release, so a stray unlock from another thread cannot
  // release a mutex it does not own.
  std::atomic<std::thread::id> m_owner{};
};

}  // namespace core
}  // namespace gt
