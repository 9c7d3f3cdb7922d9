#pragma once
// Sends the guest relay's LAN announcement so that the game on this machine lists the room's
// world, and nothing outside this machine hears it. Owned by GuestForward and used on its loop
// thread only.
//
// Why the loopback interface and not the LAN interface: a datagram to the game's group that
// leaves through the interface of the default route carries that interface's address as its
// source (the game would then join the relay there), and a multicast TTL of 0 does not keep it
// on this machine with every kernel: Linux 6.18 was measured putting TTL-0 datagrams on a veth
// link, where a listener in the next network namespace heard them. So every datagram here
// leaves from a loopback address and through the loopback interface only:
//   - one to the game's group 224.0.2.60:4445 (TTL 0, loop on; this socket joins the group on
//     the loopback interface so that the interface accepts it), heard by listeners that joined
//     the group there or that leave IP_MULTICAST_ALL on (the Linux default);
//   - one to the loopback broadcast address 127.255.255.255:4445, heard by every socket bound to
//     the wildcard address on port 4445, such as the game's on a current Java runtime, which
//     turns IP_MULTICAST_ALL off and joins the group on the LAN interface.
// Either way the game sees the relay's own loopback address as the sender and joins it there.

#include "core/lang/Binary.h"
#include "net/socket/IpAddress.h"
#include "net/socket/Socket.h"

namespace webtask {

class GuestLanAnnouncer {
 public:
  static const char16_t* const GROUP;
  static const char16_t* const LOOPBACK_BROADCAST;
  static const int PORT = 4445;
  // The game's own period.
  static const int INTERVAL_MS = 1500;

  GuestLanAnnouncer() = default;
  GuestLanAnnouncer(const GuestLanAnnouncer&) = delete;
  GuestLanAnnouncer& operator=(const GuestLanAnnouncer&) = delete;

  // Prepares sending from source, a 127.x.y.z address (the relay's); false for any other address
  // or when the socket cannot be limited to the loopback interface.
  [[nodiscard]] bool open(const gt::net::IpAddress& source);
  void close();
  bool isOpen() const { return m_socket.isValid(); }
  // Sends both copies; true when at least one left.
  bool send(const gt::core::Binary& datagram);

  static bool isLoopback(const gt::net::IpAddress& address) {
    return (address.value() >> 24) == 127;
  }

 private:
  gt::net::Socket m_socket;
};

}  // namespace webtask
