#pragma once
// Counts what each source address holds open (connections, waiting channels) against a cap, so
// that one address cannot take what every other user needs. Owned by one component; used on
// that component's loop thread only.

#include <unordered_map>

#include "net/socket/IpAddress.h"

namespace gt {
namespace server {

class AddressLimit {
 public:
  // perAddress <= 0 means no cap.
  explicit AddressLimit(int perAddress) : m_perAddress(perAddress) {}

  // Counts one more for address; false (and nothing counted) when it already holds the cap.
  bool tryAcquire(const net::IpAddress& address);
  // Gives back one counted by tryAcquire.
  void release(const net::IpAddress& address);

  int count(const net::IpAddress& address) const;
  int perAddress() const { return m_perAddress; }
  // Addresses holding at least one.
  int addressCount() const { return static_cast<int>(m_counts.size()); }

 private:
  int m_perAddress;
  std::unordered_map<net::IpAddress, int> m_counts;
};

}  // namespace server
}  // namespace gt
