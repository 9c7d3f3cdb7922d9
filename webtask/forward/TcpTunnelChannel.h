#pragma once
// The tunnel of a TCP forward task: turns the server's channel commands into the five callbacks and
// sends the channels' notifications through a queue that keeps the connection's unsent output
// near 128 KiB. Owned by a TcpForwardTask session; task thread only.

#include <functional>

#include "core/lang/Queue.h"
#include "net/socket/SocketAddress.h"
#include "webtask/forward/ITcpSocketLogic.h"
#include "webtask/forward/TunnelChannel.h"

namespace webtask {

class TcpTunnelChannel : public TunnelChannel, public ITcpSocketLogic {
 public:
  // Every operation and callback: task thread only.
  // Notifications go out at once while less than this is unsent, else they wait in the queue.
  static const int SEND_HIGH_WATER = 131072;
  // A server that stops reading while it keeps granting would let the queue grow without end;
  // beyond this many queued bytes the connection is reset instead.
  static const long long QUEUE_LIMIT = 64LL * 1024 * 1024;

  TcpTunnelChannel(const gt::core::String& serverAddress,
                   const ForwardTimings& timings = ForwardTimings());
  ~TcpTunnelChannel() override;

  void onMessage(Message&& message, Reply reply) override;

  void ackConnect(long long cid, bool connected) override;
  void send(long long cid, const gt::core::Binary& data) override;
  void recv(long long cid, int length) override;
  void shutdown(long long cid) override;
  void disconnect(long long cid) override;

  using TunnelChannel::send;

  // Messages waiting for the connection to drain, and their payload bytes.
  int queuedCount() const { return m_queue.count(); }
  long long queuedBytes() const { return m_queuedBytes; }

  // Set by the owner; each is optional. Called from inside tick() or request().
  std::function<void(long long cid, const gt::net::SocketAddress& orig)> onConnect;
  std::function<void(long long cid, const gt::core::Binary& data)> onSend;
  std::function<void(long long cid, int length)> onRecv;
  std::function<void(long long cid)> onShutdown;
  std::function<void(long long cid)> onDisconnect;

 protected:
  void onConnectionSent() override;

 private:
  void _queuedSend(Message&& message, int payloadBytes);

  // Each queued message with the payload size counted against QUEUE_LIMIT.
  gt::core::Queue<std::pair<Message, int>> m_queue;
  long long m_queuedBytes = 0;
};

}  // namespace webtask
