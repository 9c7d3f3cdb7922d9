/*
 * Counts per address in a map whose entries exist only while their count is positive. tryAcquire
 * refuses at the cap, and release removes an entry when it reaches zero.
 */
#include "server/base/AddressLimit.h"

namespace gt {
namespace server {

bool AddressLimit::tryAcquire(const net::IpAddress& address) {
  // A new zero entry is never refused, because a positive cap exceeds 0, so it is always
  // incremented.
  int& held = m_counts[address];
  if (m_perAddress > 0 && held >= m_perAddress) return false;
  ++held;
  return true;
}

void AddressLimit::release(const net::IpAddress& address) {
  auto found = m_counts.find(address);
  if (found == m_counts.end()) return;
  if (--found->second <= 0) m_counts.erase(found);
}

int AddressLimit::count(const net::IpAddress& address) const {
  auto found = m_counts.find(address);
  return found == m_counts.end() ? 0 : found->second;
}

}  // namespace server
}  // namespace gt
