#pragma once
// One room of the tunnel server: a public port that serves remote players while a host agent
// is bound to the room's key. Owned by the TunnelServer; loop thread only.

#include "core/lang/String.h"
#include "server/tunnel/TunnelOptions.h"
#include "server/tunnel/TunnelWords.h"

namespace gt {
namespace net {
class SocketEventSelector;
}

namespace server {

class TunnelServer;
class TunnelSession;

class Room {
 public:
  Room(TunnelServer* server, const RoomConfig& config) : m_server(server), m_config(config) {}
  virtual ~Room() {}
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  const core::String& key() const { return m_config.key; }
  int port() const { return m_config.port; }
  bool isUdp() const { return m_config.udp; }
  // The agent serving the room, or null while unbound.
  TunnelSession* session() const { return m_session; }

  // Opens the public socket; false with a message when the port cannot be had.
  virtual bool start(net::SocketEventSelector* selector, core::String* error) = 0;
  // Starts serving remote players through session (the room must be unbound).
  virtual void attach(TunnelSession* session);
  // Closes every remote connection or flow and stops serving until the next attach.
  virtual void detach();
  // A notification of the bound agent ("channel_..."); unknown ones are ignored.
  virtual void onAgentCommand(const core::String& command, const Message& message) = 0;
  // Deletes what closed; called after every turn of the loop.
  virtual void update() = 0;
  // Remote connections (TCP) or peer flows (UDP) currently held.
  virtual int channelCount() const = 0;

 protected:
  // Drops every channel; called by detach() before the session is forgotten.
  virtual void _closeChannels() = 0;

  TunnelServer* m_server;
  RoomConfig m_config;
  TunnelSession* m_session = nullptr;
};

}  // namespace server
}  // namespace gt
