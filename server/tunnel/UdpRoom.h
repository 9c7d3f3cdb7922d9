#pragma once
// A UDP room: one public socket; each remote peer address becomes one channel id, its
// datagrams go to the bound agent, and the agent's datagrams go back out to known peers only.
// Owned by the TunnelServer; loop thread only.

#include <memory>
#include <unordered_map>

#include "core/util/Timer.h"
#include "net/channel/UdpSocketChannelServer.h"
#include "server/tunnel/Room.h"

namespace gt {
namespace server {

class UdpRoom : public Room {
 public:
  static const int MAX_PEERS = 4096;
  // Peers silent this long are forgotten (the agent's own flow lifetime).
  static const int PEER_IDLE_MS = 900000;
  // Datagrams for the agent are dropped while this much output waits for it.
  static const int AGENT_DROP_THRESHOLD = 2097152;
  // Datagrams to peers are dropped while this many wait to be sent.
  static const int MAX_QUEUED_DATAGRAMS = 1024;

  UdpRoom(TunnelServer* server, const RoomConfig& config);
  ~UdpRoom() override;

  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void onAgentCommand(const core::String& command, const Message& message) override;
  void update() override;
  int channelCount() const override { return static_cast<int>(m_peers.size()); }

 protected:
  void _closeChannels() override;

 private:
  struct Peer {
    long long cid;
    long long lastSeenMs;
  };

  bool _open();
  void _onReceived(core::Binary& data, const net::SocketAddress& from);

  net::SocketEventSelector* m_selector = nullptr;
  std::unique_ptr<net::UdpSocketChannelServer> m_socket;
  std::unordered_map<net::SocketAddress, Peer> m_peers;
  core::Timer m_sweepTimer;
};

}  // namespace server
}  // namespace gt
