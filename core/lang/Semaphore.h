#pragma once
// A counting semaphore (initial count 0, at most 2147483647 units): the start and finish
// hand-shakes of Thread and the item count of AtomicQueue. Any thread.

#include <memory>

namespace gt {
namespace core {

class Semaphore {
 public:
  static constexpr int MAX_COUNT = 2147483647;

  Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  virtual ~Semaphore();

  // Takes one unit; true when one was taken within timeoutMs (negative: no limit, 0: poll).
  bool wait(int timeoutMs = -1);
  // Adds n units. False, adding nothing, when n <= 0 or the count would pass MAX_COUNT.
  bool signal(int n = 1);
  // Takes every unit that is there without waiting.
  void drain();

  class SemaphoreImpl;

 private:
  std::unique_ptr<SemaphoreImpl> m_sem;
};

}  // namespace core
}  // namespace gt
