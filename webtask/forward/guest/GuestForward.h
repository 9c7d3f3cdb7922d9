#pragma once
// The guest side of a room: listens on a local address (127.0.0.1:25501 in the client) and relays
// every connection of the guest's game as plain TCP to the room's public port. Its own thread turns
// the selector; open / close / isOpen / hasGuests / announce are called from one owner thread.
// While announcing, the loop also lists the room's world in the game's LAN list on this machine.

#include <atomic>
#include <mutex>

#include "core/lang/Array.h"
#include "core/lang/Binary.h"
#include "core/lang/String.h"
#include "core/lang/Thread.h"
#include "core/util/Timer.h"
#include "net/socket/SocketAddress.h"
#include "webtask/forward/guest/GuestLanAnnouncer.h"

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
  // Stops the thread and closes the listener and every relayed connection; announcing ends.
  void close();
  bool isOpen() const { return m_listener != nullptr; }
  // At least one relayed connection exists (as of the last turn of the loop).
  bool hasGuests() const { return m_socketCount.load() > 1; }
  // The listener's address (the port chosen when listening on port 0); {0.0.0.0, 0} when closed.
  gt::net::SocketAddress localAddress() const;

  // Announces the world of the room called caption at the listener's port every
  // GuestLanAnnouncer::INTERVAL_MS, the first one at once (a changed caption goes out at once
  // too), until stopAnnouncing() or close(). False, and nothing announced, when closed or when
  // the listener is neither on a loopback address nor on the wildcard address.
  [[nodiscard]] bool announce(const gt::core::String& caption);
  // No announcement leaves after the loop's next turn (at most 100 ms).
  void stopAnnouncing();
  bool isAnnouncing() const;

 private:
  void _loop();
  // Loop thread: sends the announcement when it is due or changed.
  void _announce();

  gt::core::Thread m_thread;
  gt::net::SocketEventSelector* m_selector;
  gt::net::TcpSocketChannelServer* m_listener = nullptr;
  // Tunnel-side connections whose game side ended while they still had output to write; kept
  // until that output is written so the last bytes of a connection are not lost.
  gt::core::Array<gt::net::TcpSocketChannel*> m_lingering;
  std::atomic<int> m_socketCount{0};

  // The announcement as the owner set it (empty: none), numbered so that a change goes out at
  // once; guarded by m_announcementLock.
  mutable std::mutex m_announcementLock;
  gt::core::Binary m_announcement;
  int m_announcementNumber = 0;
  gt::net::IpAddress m_announcementSource;
  // Loop thread (and the owner once the thread has stopped).
  GuestLanAnnouncer m_announcer;
  gt::core::Timer m_announcementTimer;
  int m_sentAnnouncementNumber = 0;
};

}  // namespace webtask
