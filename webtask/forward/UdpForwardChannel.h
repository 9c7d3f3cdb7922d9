#pragma once
// One remote peer's datagram flow: a local UDP socket of its own, so the local target sees each
// peer as a distinct sender and its answers find their way back. Owned by UdpForwardChannelManager;
// task thread only.

#include <memory>

#include "core/lang/Binary.h"
#include "core/lang/DateTime.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace net {
class SocketEventSelector;
class UdpSocketChannelServer;
}  // namespace net
}  // namespace gt

namespace webtask {

class IUdpSocketLogic;

class UdpForwardChannel {
 public:
  // Every operation: task thread only (the thread that turns the selector).
  static const int IDLE_TIMEOUT = 900000;
  static const int RECEIVE_ALLOWANCE = 131072;

  // Binds a local socket on any free port of selector. socketLogic is required.
  UdpForwardChannel(gt::net::SocketEventSelector* selector, IUdpSocketLogic* socketLogic,
                    long long cid, const gt::net::SocketAddress& target,
                    const gt::net::SocketAddress& origin, int idleTimeout = IDLE_TIMEOUT);
  virtual ~UdpForwardChannel();
  UdpForwardChannel(const UdpForwardChannel&) = delete;
  UdpForwardChannel& operator=(const UdpForwardChannel&) = delete;

  // Sends one datagram from the peer to the target.
  void send(const gt::core::Binary& data);
  // The local socket is open (closes after 15 minutes without traffic).
  bool isAlive() const;

  long long cid() const { return m_cid; }
  const gt::net::SocketAddress& target() const { return m_target; }
  const gt::net::SocketAddress& origin() const { return m_origin; }
  // The local socket's address (its port tells flows apart at the target).
  gt::net::SocketAddress localAddress() const;
  long long bytesToLocal() const { return m_bytesToLocal; }
  long long bytesFromLocal() const { return m_bytesFromLocal; }
  const gt::core::DateTime& startTime() const { return m_startTime; }

 private:
  std::unique_ptr<gt::net::UdpSocketChannelServer> m_server;
  IUdpSocketLogic* m_socketLogic;
  long long m_cid;
  gt::net::SocketAddress m_target;
  gt::net::SocketAddress m_origin;
  long long m_bytesToLocal = 0;
  long long m_bytesFromLocal = 0;
  gt::core::DateTime m_startTime;
};

}  // namespace webtask
