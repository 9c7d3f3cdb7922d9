#pragma once
// One agent's control connection to the tunnel server: size-header frames carrying message
// dictionaries. Answers bind / unbind / ping and hands channel notifications to the bound room.
// Owned by the TunnelServer, deleted by its update() once finished; loop thread only.

#include <memory>
#include <vector>

#include "net/channel/SizeHeaderTcpSocketChannel.h"
#include "net/socket/SocketAddress.h"
#include "server/tunnel/TunnelWords.h"

namespace gt {
namespace server {

class Room;
class TunnelServer;

class TunnelSession {
 public:
  // Frames above this size end the connection (the agents' own limit).
  static const int FRAME_LIMIT = 10485760;
  static const int COMPACT_STEP = 10240;
  // Remote connections stop being read while this much output waits for the agent.
  static const int HIGH_WATER = 65536;
  // An agent that lets more than this (plus a share per channel) pile up is dropped.
  static const int OUTPUT_LIMIT = 16 * 1048576;
  static const int OUTPUT_PER_CHANNEL = 262144;

  TunnelSession(TunnelServer* server, net::Socket* accepted, net::SocketEventSelector* selector);
  ~TunnelSession();
  TunnelSession(const TunnelSession&) = delete;
  TunnelSession& operator=(const TunnelSession&) = delete;

  // False once the connection closed; the server deletes the session at its next update.
  bool isFinished() const { return m_finished; }
  const net::SocketAddress& remoteAddress() const { return m_remote; }

  // Queues one message for the agent; false when the connection is gone.
  bool send(const Message& message);
  int unsentBytes() const;
  // Enough output waits for the agent that remote connections should pause.
  bool isCongested() const { return unsentBytes() >= HIGH_WATER; }
  // Calls room()->resume(cid) once the output drains below the high-water mark.
  void waitForDrain(long long cid);

  Room* room() const { return m_room; }
  // Set by Room::attach / detach only.
  void setRoom(Room* room) { m_room = room; }

  // Closes after the queued output (the room was taken over by a newer connection).
  void closeGracefully();

 private:
  void _onPacket(const uint8_t* payload, int length);
  void _onSent();
  void _onClosed();

  TunnelServer* m_server;
  std::unique_ptr<net::SizeHeaderTcpSocketChannel> m_channel;
  net::SocketAddress m_remote;
  Room* m_room = nullptr;
  std::vector<long long> m_drainWaiters;
  bool m_finished = false;
};

}  // namespace server
}  // namespace gt
