#pragma once
// A TCP room: a listener on the public port whose connections become channels of the bound
// agent. The listener stays open for the room's life so the port is never lost; while no agent
// is bound, new connections are reset at once. Owned by the TunnelServer; loop thread only.

#include <memory>
#include <unordered_map>

#include "net/socket/TcpSocketAccepter.h"
#include "server/tunnel/Room.h"
#include "server/tunnel/TcpRoomChannel.h"

namespace gt {
namespace server {

class TcpRoom : public Room {
 public:
  // Connections beyond this many are reset at once.
  static const int MAX_CHANNELS = 4096;

  TcpRoom(TunnelServer* server, const RoomConfig& config);
  ~TcpRoom() override;

  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void onAgentCommand(const core::String& command, const Message& message) override;
  void update() override;
  int channelCount() const override { return static_cast<int>(m_channels.size()); }
  TcpRoomChannel* find(long long cid) const;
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
  std::unordered_map<long long, std::unique_ptr<TcpRoomChannel>> m_channels;
};

}  // namespace server
}  // namespace gt
