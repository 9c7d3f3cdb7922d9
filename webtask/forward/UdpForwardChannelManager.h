#pragma once
// The datagram flows of one UDP tunnel session, one per remote peer address; drops idle ones once
// a second. Owned by a UdpForwardTask session; task thread only.

#include "core/lang/HashMap.h"
#include "core/util/Timer.h"
#include "net/socket/SocketAddress.h"
#include "webtask/forward/UdpForwardChannel.h"

namespace webtask {

class UdpForwardChannelManager {
 public:
  // Every operation: task thread only.
  using Table = gt::core::HashMap<long long, UdpForwardChannel*>;

  static const int CLEANUP_INTERVAL = 1000;

  // selector and socketLogic are required.
  UdpForwardChannelManager(gt::net::SocketEventSelector* selector, IUdpSocketLogic* socketLogic);
  virtual ~UdpForwardChannelManager();
  UdpForwardChannelManager(const UdpForwardChannelManager&) = delete;
  UdpForwardChannelManager& operator=(const UdpForwardChannelManager&) = delete;

  // The table key of a peer: its address as a signed 32-bit number times 65536, plus the port.
  static long long keyOf(const gt::net::SocketAddress& origin);

  UdpForwardChannel* find(const gt::net::SocketAddress& origin) const;
  // A new flow, or null when origin already has one.
  UdpForwardChannel* create(long long cid, const gt::net::SocketAddress& target,
                            const gt::net::SocketAddress& origin);
  void remove(long long key);
  // The idle limit of flows created from now on.
  void setIdleTimeout(int ms) { m_idleTimeout = ms; }
  // Once per second: removes every flow whose socket closed. Tells the server nothing.
  void update();
  int count() const { return m_channels.count(); }
  const Table& channels() const { return m_channels; }

 private:
  gt::net::SocketEventSelector* m_selector;
  IUdpSocketLogic* m_socketLogic;
  Table m_channels;
  gt::core::Timer m_cleanupTimer;
  int m_idleTimeout = UdpForwardChannel::IDLE_TIMEOUT;
};

}  // namespace webtask
