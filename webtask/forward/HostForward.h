#pragma once
// The host side of a room: keeps exactly one forward task that relays the tunnel server's room to
// the game's LAN port. The target is "loopback:" + port, reached on 127.a.b.c (a.b.c from the
// remote player's address), so the game must listen on the wildcard address or the whole loopback
// range. Owned by the room page (or the relay program); one thread (the caller's).

#include <memory>

#include "core/lang/String.h"
#include "webtask/forward/ForwardTimings.h"

namespace webtask {

class ForwardClient;

class HostForward {
 public:
  // Every operation: the owner thread.
  // Closed ("loopback:-1"), no server yet.
  HostForward();
  // The same with other periods for its tasks (tests).
  explicit HostForward(const ForwardTimings& timings);
  // Closes and stops the task (waiting for its session to unbind).
  virtual ~HostForward();
  HostForward(const HostForward&) = delete;
  HostForward& operator=(const HostForward&) = delete;

  // Tunnel server "host:port", tunnel key, "TCP" or "UDP"; restarts the task with them.
  void setServer(const gt::core::String& server, const gt::core::String& key,
                 const gt::core::String& protocol);
  // Relays to the game's port; false when already open or listenPort < 0.
  bool open(int listenPort);
  void close();
  bool isOpen() const;
  // The game's port while open, else -1.
  int port() const;
  // The tunnel delay of the task in ms; -1 while offline or without a task.
  int delay() const;

  ForwardClient* client() const { return m_client.get(); }

 private:
  void _apply();

  std::unique_ptr<ForwardClient> m_client;
  gt::core::String m_server;
  gt::core::String m_key;
  gt::core::String m_protocol;
  gt::core::String m_target;
};

}  // namespace webtask
