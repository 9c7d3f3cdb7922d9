#pragma once
// One remote player's connection relayed to the local game: connects to the target, then carries
// bytes both ways under the tunnel's credit flow control. Owned by TcpForwardChannelManager;
// task thread only (it lives on the tunnel's selector).

#include <memory>

#include "core/lang/Binary.h"
#include "core/lang/DateTime.h"
#include "net/channel/ReadRotation.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace net {
class SocketEventSelector;
class TcpSocketConnector;
class TcpSocketChannel;
class Socket;
}  // namespace net
}  // namespace gt

namespace webtask {

class ITcpSocketLogic;

class TcpForwardChannel : public gt::net::ReadRotation::Member {
 public:
  // Every operation: task thread only (the thread that turns the selector).
  enum State { STATE_CREATED = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_CLOSED = 3 };

  // The window the server may send before the first acknowledgement.
  static const int INITIAL_WINDOW = 131072;
  // Written bytes are acknowledged once at least this many have gathered.
  static const int ACK_STEP = 8192;
  // A server within its window never has more than INITIAL_WINDOW bytes waiting for the game;
  // data beyond this bound breaks the flow control and resets the local connection.
  static const int PENDING_LIMIT = 2 * INITIAL_WINDOW;
  static const int CONNECT_TIMEOUT = 15000;
  static const int IDLE_TIMEOUT = 900000;

  // Starts connecting to target. selector and socketLogic are required.
  TcpForwardChannel(gt::net::SocketEventSelector* selector, ITcpSocketLogic* socketLogic,
                    long long cid, const gt::net::SocketAddress& target,
                    const gt::net::SocketAddress& origin, int idleTimeout = IDLE_TIMEOUT);
  // Reports "channel_ack_connect" false while connecting, "channel_shutdown" while connected
  // unless the game's end was reported already; nothing once disconnected by the server.
  virtual ~TcpForwardChannel();
  TcpForwardChannel(const TcpForwardChannel&) = delete;
  TcpForwardChannel& operator=(const TcpForwardChannel&) = delete;

  // Connecting, or connected with the local connection still open.
  bool isAlive() const;
  // Data from the tunnel for the game; dropped unless connected.
  void send(const gt::core::Binary& data);
  // "channel_recv": the server consumed length bytes, so that many more may be read from the game.
  void grant(int length);
  // "channel_shutdown": the remote side finished sending. What is pending is written, then the
  // game sees the end of stream; its answer still goes to the server until it ends too.
  void shutdown();
  // "channel_disconnect": close at once.
  void disconnect();

  // Its turn in the tunnel's read rotation: one slice from the game into the tunnel.
  bool pullSlice(int maxBytes) override;

  State state() const { return m_state; }
  long long cid() const { return m_cid; }
  const gt::net::SocketAddress& target() const { return m_target; }
  const gt::net::SocketAddress& origin() const { return m_origin; }
  long long bytesToLocal() const { return m_bytesToLocal; }
  long long bytesFromLocal() const { return m_bytesFromLocal; }
  const gt::core::DateTime& startTime() const { return m_startTime; }

 private:
  void _onConnected(gt::net::Socket* socket);
  void _acknowledge(int bytes);
  void _reportShutdown();

  State m_state = STATE_CREATED;
  gt::net::SocketEventSelector* m_selector;
  ITcpSocketLogic* m_socketLogic;
  long long m_cid;
  gt::net::ReadRotation* m_rotation = nullptr;
  std::unique_ptr<gt::net::TcpSocketConnector> m_connector;
  std::unique_ptr<gt::net::TcpSocketChannel> m_channel;
  int m_pendingAllowance = 0;
  int m_unacknowledged = 0;
  // The game's end of stream ("channel_shutdown") went to the server.
  bool m_shutdownReported = false;
  // The server finished sending: nothing more is acknowledged.
  bool m_remoteEnded = false;
  gt::net::SocketAddress m_target;
  gt::net::SocketAddress m_origin;
  long long m_bytesToLocal = 0;
  long long m_bytesFromLocal = 0;
  gt::core::DateTime m_startTime;
  int m_idleTimeout;
};

}  // namespace webtask
