#pragma once
// A TCP room: a listener on the public port whose connections become channels of the bound
// agent. The listener stays open for the room's life so the port is never lost; while no agent
// is bound, new connections are reset at once. Owned by the TunnelServer; loop thread only.

#include <deque>
#include <memory>
#include <unordered_map>

#include "net/socket/TcpSocketAccepter.h"
#include "server/base/AddressLimit.h"
#include "server/tunnel/Room.h"
#include "server/tunnel/TcpRoomChannel.h"

namespace gt {
namespace server {

class TcpRoom : public Room {
 public:
  TcpRoom(TunnelServer* server, const RoomConfig& config);
  ~TcpRoom() override;

  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void onAgentCommand(const core::String& command, const Message& message) override;
  void update() override;
  int channelCount() const override { return static_cast<int>(m_channels.size()); }
  TcpRoomChannel* find(long long cid) const;
  // A channel of this room got the agent's answer or ended before it: the next queued one of its
  // address is announced. Loop thread only.
  void onAnswered(const TcpRoomChannel* channel);
  // The listener's address (shows the port picked for port 0); {0.0.0.0, 0} before start.
  net::SocketAddress localAddress() const {
    return m_accepter ? m_accepter->localAddress() : net::SocketAddress();
  }

 protected:
  void _closeChannels() override;

 private:
  void _onAccepted(net::Socket* socket);

  net::SocketEventSelector* m_selector = nullptr;
  std::unique_ptr<net::TcpSocketAccepter> m_accepter;
  // Remote connections per source address, and those of them announced to the agent and waiting
  // for its answer.
  AddressLimit m_connections;
  AddressLimit m_waiting;
  // Per address, the connections not announced yet, in arrival order.
  std::unordered_map<net::IpAddress, std::deque<long long>> m_queued;
  std::unordered_map<long long, std::unique_ptr<TcpRoomChannel>> m_channels;
};

}  // namespace server
}  // namespace gt
