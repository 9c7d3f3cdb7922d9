#pragma once
// One connection of the guest's game, relayed as plain TCP to the room's public port: the object is
// the accepted local connection and owns the connection to the tunnel server. Created and owned by
// GuestForward's listener; the guest's loop thread only.

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "net/channel/TcpSocketChannel.h"

namespace webtask {

class GuestForwardChannel : public gt::net::TcpSocketChannel {
 public:
  // Every operation and callback: the guest loop thread only.
  static const int CONNECT_DEADLINE = 15000;
  static const int ATTEMPT_TIMEOUT = 3000;
  static const int WINDOW = 131072;
  static const int READ_CHUNK = 65536;

  // Connects to target "host:port" at once (blocking up to 15 s); on failure the local connection
  // is reset. lingering, when given, adopts the tunnel-side connection if this object goes while
  // that one still has output to write.
  GuestForwardChannel(gt::net::Socket* accepted, gt::net::SocketEventSelector* selector,
                      const gt::core::String& target,
                      gt::core::Array<gt::net::TcpSocketChannel*>* lingering = nullptr);
  ~GuestForwardChannel() override;

  // The connection to the tunnel server; null when connecting failed.
  gt::net::TcpSocketChannel* peer() const { return m_peer; }

 private:
  static bool _connect(const gt::net::SocketAddress& address, int timeoutMs,
                       gt::net::Socket* socket);

  gt::net::TcpSocketChannel* m_peer = nullptr;
  gt::core::Array<gt::net::TcpSocketChannel*>* m_lingering;
};

}  // namespace webtask
