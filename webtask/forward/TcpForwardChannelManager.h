#pragma once
// The relayed TCP connections of one tunnel session, keyed by channel id; removes the ones that
// ended once a second. Owned by a TcpForwardTask session; task thread only.

#include "core/lang/HashMap.h"
#include "core/util/Timer.h"
#include "net/socket/SocketAddress.h"
#include "webtask/forward/TcpForwardChannel.h"

namespace webtask {

class TcpForwardChannelManager {
 public:
  // Every operation: task thread only.
  using Table = gt::core::HashMap<long long, TcpForwardChannel*>;

  static const int CLEANUP_INTERVAL = 1000;

  // selector and socketLogic are required.
  TcpForwardChannelManager(gt::net::SocketEventSelector* selector, ITcpSocketLogic* socketLogic);
  // Deletes every channel (each reports its end as its destructor says).
  virtual ~TcpForwardChannelManager();
  TcpForwardChannelManager(const TcpForwardChannelManager&) = delete;
  TcpForwardChannelManager& operator=(const TcpForwardChannelManager&) = delete;

  // A new connecting channel, or null when cid is already in use.
  TcpForwardChannel* create(long long cid, const gt::net::SocketAddress& target,
                            const gt::net::SocketAddress& origin);
  TcpForwardChannel* find(long long cid) const;
  void remove(long long cid);
  // The idle limit of the local connections of channels created from now on.
  void setIdleTimeout(int ms) { m_idleTimeout = ms; }
  // Once per second: removes every channel that is no longer alive.
  void update();
  int count() const { return m_channels.count(); }
  const Table& channels() const { return m_channels; }

 private:
  gt::net::SocketEventSelector* m_selector;
  ITcpSocketLogic* m_socketLogic;
  Table m_channels;
  gt::core::Timer m_cleanupTimer;
  int m_idleTimeout = TcpForwardChannel::IDLE_TIMEOUT;
};

}  // namespace webtask
