#pragma once
// Holds an ILock for one scope; a null lock makes the guard do nothing.

#include "core/lang/ILock.h"

namespace gt {
namespace core {

class LockGuard {
 public:
  explicit LockGuard(ILock* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->lock();
  }
  explicit LockGuard(ILock& lock) : LockGuard(&lock) {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  virtual ~LockGuard() {
    if (m_lock != nullptr) m_lock->unlock();
  }

 private:
  ILock* m_lock;
};

}  // namespace core
}  // namespace gt
