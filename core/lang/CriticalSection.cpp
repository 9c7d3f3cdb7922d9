/*
 * Implements ILock over a recursive mutex, recording the holding thread and a hold count, so that
 * unlock can refuse a thread that does not hold the lock and isLocked can answer without taking
 * it.
 */
#include "core/lang/CriticalSection.h"

namespace gt {
namespace core {

void CriticalSection::lock() {
  m_mutex.lock();
  m_owner.store(std::this_thread::get_id());
  m_count.fetch_add(1);
}

void CriticalSection::unlock() {
  if (m_owner.load() != std::this_thread::get_id() || m_count.load() <= 0) return;
  // Only the last of several nested releases clears the owner, so a thread that locked twice still
  // owns the lock after its first unlock.
  if (m_count.fetch_sub(1) == 1) m_owner.store(std::thread::id());
  m_mutex.unlock();
}

bool CriticalSection::tryLock() {
  if (!m_mutex.try_lock()) return false;
  m_owner.store(std::this_thread::get_id());
  m_count.fetch_add(1);
  return true;
}

bool CriticalSection::isLocked() const {
  return m_count.load() > 0;
}

}  // namespace core
}  // namespace gt
