#pragma once
// One remote player's connection to a TCP room, relayed to the bound agent under a channel id.
// Mirrors the agent's credit flow control in both directions, so each channel holds at most a
// window of data whatever either side does. Owned by its TcpRoom; loop thread only.

#include <memory>

#include "core/lang/Binary.h"
#include "net/channel/ReadRotation.h"
#include "net/channel/TcpSocketChannel.h"
#include "server/tunnel/TunnelWords.h"

namespace gt {
namespace server {

class TcpRoom;

class TcpRoomChannel final : public net::ReadRotation::Member {
 public:
  enum State { STATE_CONNECTING = 0, STATE_OPEN = 1, STATE_CLOSED = 2 };
  // Bytes the agent may send before the first acknowledgement, and the acknowledgement step.
  static const int INITIAL_WINDOW = 131072;
  static const int ACK_STEP = 8192;
  // Remote connections idle this long are closed (the agent's own limit for its side).
  static const int IDLE_TIMEOUT_MS = 900000;
  // Most read allowance handed to the remote connection at a time, topped up as bytes go out:
  // however much the agent grants, a channel queues little for a slow agent connection.
  static const int READ_STEP = 65536;
  // Grants beyond this are not added up further; a sane agent never gets near it.
  static const long long MAX_AGENT_WINDOW = 1LL << 30;
  // Bytes read from the remote while the agent has not answered yet: enough for a game's
  // greeting, and reading is what shows a remote that gives up.
  static const int GREETING_LIMIT = 4096;

  // Takes the accepted socket; until the agent answers, only a greeting is read from it and
  // held, and a remote that resets, or ends its stream without a word, is let go at once.
  TcpRoomChannel(TcpRoom* room, long long cid, net::Socket* accepted,
                 net::SocketEventSelector* selector);
  ~TcpRoomChannel();
  TcpRoomChannel(const TcpRoomChannel&) = delete;
  TcpRoomChannel& operator=(const TcpRoomChannel&) = delete;

  long long cid() const { return m_cid; }
  int state() const { return m_state; }
  const net::SocketAddress& origin() const { return m_origin; }
  // Tells the agent of the channel ("channel_connect"); the room decides when. Loop thread only.
  void announce();
  bool announced() const { return m_announced; }
  // Closed for the agent and the remote socket gone: the room may delete it.
  bool isFinished() const;

  // The agent's notifications for this channel.
  void ackConnect(bool connected);
  void agentSend(const core::Binary& data);
  void agentGrant(long long length);
  void agentShutdown();
  void agentDisconnect();
  // Its turn in the session's read rotation: one slice from the remote to the agent.
  bool pullSlice(int maxBytes) override;

 private:
  void _setState(int state);
  void _pump();
  void _onReceived(core::Binary& data);
  void _onSent(int bytes);
  void _onReadEnded();
  void _onClosed();
  // The remote left before the agent answered: the socket goes now, and the agent hears it need
  // not connect.
  void _leftWaiting();
  // Sends the held bytes the agent's window allows; true when none are left.
  bool _flushHeld();
  void _closeRemoteNow(bool reset);
  bool _toAgent(const Message& message);

  TcpRoom* m_room;
  long long m_cid;
  std::unique_ptr<net::TcpSocketChannel> m_remote;
  net::SocketAddress m_origin;
  int m_state = STATE_CONNECTING;
  // Bytes the agent still accepts from us ("channel_recv" it sent minus what we sent).
  long long m_agentWindow = 0;
  // Part of that window already handed to the remote connection as read allowance.
  long long m_reading = 0;
  // Bytes the agent may still send us (our grants minus what it sent).
  long long m_remoteWindow = 0;
  // Bytes written to the remote connection and not yet acknowledged to the agent.
  int m_unacked = 0;
  // The remote finished sending ("channel_shutdown" went to the agent).
  bool m_remoteEnded = false;
  // The agent finished sending.
  bool m_agentEnded = false;
  // Read from the remote but not sent to the agent yet (a greeting, or bytes beyond the window).
  core::Binary m_held;
  bool m_announced = false;
  // The remote ended while bytes were held: the agent hears of it after them.
  bool m_endAfterHeld = false;
};

}  // namespace server
}  // namespace gt
