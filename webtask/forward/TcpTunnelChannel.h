#pragma once
// The tunnel of a TCP forward task: turns the server's channel commands into the five callbacks
// and sends the channels' notifications. The channels share the connection through a read
// rotation: they read their game connections only while the connection has room, so data never
// piles up here and a notification waits behind at most a slice or two. Owned by a
// TcpForwardTask session; task thread only.

#include <functional>
#include <memory>
#include <string>

#include "net/channel/ReadRotation.h"
#include "net/socket/SocketAddress.h"
#include "webtask/forward/ITcpSocketLogic.h"
#include "webtask/forward/TunnelChannel.h"

namespace webtask {

class TcpTunnelChannel : public TunnelChannel, public ITcpSocketLogic {
 public:
  // Every operation and callback: task thread only.
  // Fair sharing keeps data from piling up; what waits beyond this many encoded bytes means the
  // server stopped reading, and the connection is reset instead of growing without end.
  static const long long QUEUE_LIMIT = 64LL * 1024 * 1024;
  // The game connections read while less than this waits for the server, this much at a time:
  // small, for the host's uplink is usually slow (see the tunnel's low-water mark).
  static const int FAIR_ROOM = 4096;
  static const int FAIR_SLICE = 4096;

  TcpTunnelChannel(const gt::core::String& serverAddress,
                   const ForwardTimings& timings = ForwardTimings());
  ~TcpTunnelChannel() override;

  void onMessage(Message&& message, Reply reply) override;
  bool onRawCommand(const uint8_t* payload, int length) override;

  void ackConnect(long long cid, bool connected) override;
  void send(long long cid, const gt::core::Binary& data) override;
  void recv(long long cid, int length) override;
  void shutdown(long long cid) override;
  void disconnect(long long cid) override;
  gt::net::ReadRotation* readRotation() override { return m_rotation.get(); }

  using TunnelChannel::send;

  // Encoded bytes waiting for the connection; past the limit the connection is reset.
  int queuedBytes() const { return unsentBytes(); }
  void setQueueLimit(long long bytes) { m_queueLimit = bytes; }

  // Set by the owner; each is optional. Called from inside tick() or request().
  std::function<void(long long cid, const gt::net::SocketAddress& orig)> onConnect;
  std::function<void(long long cid, const gt::core::Binary& data)> onSend;
  std::function<void(long long cid, int length)> onRecv;
  std::function<void(long long cid)> onShutdown;
  std::function<void(long long cid)> onDisconnect;

 private:
  void _notify(Message&& message);
  // A notification of "do", "cid" and at most one more entry, built without a dictionary.
  void _notify(const char* command, long long cid, const char* key, const std::string& value);
  void _checkQueue();

  std::unique_ptr<gt::net::ReadRotation> m_rotation;
  long long m_queueLimit = QUEUE_LIMIT;
  // The frame head of "channel_send", reused.
  gt::core::Binary m_head;
  // The payload of the last "channel_send" taken by the hot path, reused.
  gt::core::Binary m_payload;
};

}  // namespace webtask
