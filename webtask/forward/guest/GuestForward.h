#pragma once
// The guest side of a room: listens on a local address (127.0.0.1:25501 in the client) and relays
// every connection of the guest's game as plain TCP to the room's public port. Its own thread turns
// the selector; open / close / isOpen / hasGuests are called from one owner thread.

#include <atomic>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "core/lang/Thread.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace net {
class SocketEventSelector;
class TcpSocketChannelServer;
class TcpSocketChannel;
}  // namespace net
}  // namespace gt

namespace webtask {

class GuestForward {
 public:
  // Every operation: the owner thread (the loop runs on the own thread).
  static const int MAX_CHANNELS = 256;

  GuestForward();
  virtual ~GuestForward();
  GuestForward(const GuestForward&) = delete;
  GuestForward& operator=(const GuestForward&) = delete;

  // Listens on listenAddress and relays to target "host:port". False when already open or when
  // listening failed (the failed listener stays until close()).
  bool open(const gt::net::SocketAddress& listenAddress, const gt::core::String& target);
  // Stops the thread and closes the listener and every relayed connection.
  void close();
  bool isOpen() const { return m_listener != nullptr; }
  // At least one relayed connection exists (as of the last turn of the loop).
  bool hasGuests() const { return m_socketCount.load() > 1; }
  // The listener's address (the port chosen when listening on port 0); {0.0.0.0, 0} when closed.
  gt::net::SocketAddress localAddress() const;

 private:
  void _loop();

  gt::core::Thread m_thread;
  gt::net::SocketEventSelector* m_selector;
  gt::net::TcpSocketChannelServer* m_listener = nullptr;
  // Tunnel-side connections whose game side ended while they still had output to write; kept
  // until that output is written so the last bytes of a connection are not lost.
  gt::core::Array<gt::net::TcpSocketChannel*> m_lingering;
  std::atomic<int> m_socketCount{0};
};

}  // namespace webtask
