#pragma once
// One agent's control connection to the tunnel server: size-header frames carrying message
// dictionaries. Answers bind / unbind / ping and hands channel notifications to the bound room.
// Owned by the TunnelServer, deleted by its update() once finished; loop thread only.

#include <memory>
#include <vector>

#include "net/channel/ReadRotation.h"
#include "net/channel/SizeHeaderTcpSocketChannel.h"
#include "net/socket/SocketAddress.h"
#include "server/tunnel/TunnelWords.h"

namespace gt {
namespace server {

class Room;
class TunnelServer;

class TunnelSession {
 public:
  // Frames above this size end the connection (the agents' own limit). Before its first bind a
  // connection gets only the server's unbound frame limit.
  static const int FRAME_LIMIT = 10485760;
  static const int COMPACT_STEP = 10240;
  // The kernel counts the connection writable only below this many unsent bytes.
  static const int NOT_SENT_LOW_WATER = 16384;
  // Reads from the agent, whose frames carry up to a window of data each.
  static const int READ_CHUNK = 65536;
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
  bool everBound() const { return m_everBound; }
  // Never bound, not aborted yet, and older than deadlineMs at nowMs.
  bool bindOverdue(long long nowMs, int deadlineMs) const {
    return !m_everBound && !m_aborted && nowMs - m_openedMs > deadlineMs;
  }

  // Queues one message for the agent; false when the connection is gone.
  bool send(const Message& message);
  // "channel_send" for cid with data, without building a dictionary (the bytes are not copied
  // when the connection takes them at once).
  bool sendData(long long cid, const core::Binary& data);
  int unsentBytes() const;
  // The round trip of the agent's connection in whole milliseconds, as the kernel measures it
  // (smoothed over the agent's pings and data); -1 when it cannot be read.
  int roundTripMs() const;
  // The remote connections of the room take turns reading into this connection.
  net::ReadRotation* rotation() const { return m_rotation.get(); }

  Room* room() const { return m_room; }
  // Set by Room::attach / detach only.
  void setRoom(Room* room) { m_room = room; }

  // Closes after the queued output (the room was taken over by a newer connection).
  void closeGracefully();
  // Resets the connection; the session finishes at the next event.
  void abort();

 private:
  void _onPacket(const uint8_t* payload, int length);
  void _onClosed();
  void _onChunk(core::Binary& chunk);
  bool _checkOutput();

  TunnelServer* m_server;
  std::unique_ptr<net::SizeHeaderTcpSocketChannel> m_channel;
  net::SocketAddress m_remote;
  Room* m_room = nullptr;
  std::unique_ptr<net::ReadRotation> m_rotation;
  core::Binary m_head;
  bool m_finished = false;
  // Bound a room once: proved it holds a key, so it gets full-sized frames and no deadline.
  bool m_everBound = false;
  bool m_aborted = false;
  long long m_openedMs = 0;
};

}  // namespace server
}  // namespace gt
