#pragma once
// The lock interface that LockGuard holds; CriticalSection is its one implementation.

namespace gt {
namespace core {

class ILock {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Takes the lock only if that needs no waiting; true when it was taken.
  virtual bool tryLock() = 0;
  virtual bool isLocked() const = 0;
  virtual ~ILock() = default;
};

}  // namespace core
}  // namespace gt
