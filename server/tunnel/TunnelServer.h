#pragma once
// The tunnel component of the reference service: the control endpoint where host agents bind
// to room keys, and the rooms whose public ports they serve. Owned by the ServerApp; every
// method runs on the loop thread unless it says otherwise. Other threads reach it through call().

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/util/Timer.h"
#include "net/socket/TcpSocketAccepter.h"
#include "server/base/AddressLimit.h"
#include "server/base/LoopCalls.h"
#include "server/base/ServerComponent.h"
#include "server/tunnel/Room.h"
#include "server/tunnel/TunnelOptions.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

class TunnelServer : public ServerComponent {
 public:
  // Ended sessions and connections are deleted at most this often.
  static const int SWEEP_INTERVAL = 100;
  // Longest wait of call() for the loop to take a task; the loop never blocks, so only a
  // stopping server misses it.
  static const int CALL_TIMEOUT_MS = 5000;

  explicit TunnelServer(const TunnelOptions& options);
  ~TunnelServer() override;

  core::String name() const override { return u"tunnel"; }
  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void update() override;
  void stop() override;

  // Adds a room while running or before start; false with a message for a key already served
  // or a port that cannot be had.
  bool addRoom(const RoomConfig& config, core::String* error);
  // Closes the room (its agent is unbound); false when the key is unknown.
  bool removeRoom(const core::String& key);
  Room* findRoom(const core::String& key) const;

  // Runs task on the loop thread and returns once it ran (at once on the loop thread itself or
  // before start). False, the task never run, when the loop is stopped or did not take it within
  // timeoutMs. Any thread.
  [[nodiscard]] bool call(const std::function<void()>& task, int timeoutMs = CALL_TIMEOUT_MS) {
    return m_calls.call(task, timeoutMs);
  }
  // The control port, fixed once started (0 before). Any thread.
  int controlPort() const { return m_controlPort; }

  // The control endpoint's address (the port picked when started with port 0).
  net::SocketAddress controlAddress() const;
  const net::IpAddress& listenAddress() const { return m_options.address; }
  const TunnelLimits& limits() const { return m_options.limits; }
  int sessionCount() const { return static_cast<int>(m_sessions.size()); }
  // A fresh channel id, unique for the life of the process.
  long long nextCid() { return ++m_lastCid; }
  // The id given out last (0 before the first).
  long long lastCid() const { return m_lastCid; }

  // The agent asks for key: binds session to it, taking the room over from any other agent.
  // False with the reason for an unknown key.
  bool bindSession(TunnelSession* session, const core::String& key, core::String* msg);
  // session bound a room for the first time: it no longer counts as unbound.
  void onFirstBind(TunnelSession* session);
  // Unbinds session from its room (if any); the room's remote connections are closed.
  void unbindSession(TunnelSession* session);

 private:
  void _onAccepted(net::Socket* socket);

  TunnelOptions m_options;
  net::SocketEventSelector* m_selector = nullptr;
  std::unique_ptr<net::TcpSocketAccepter> m_accepter;
  std::unordered_map<core::String, std::unique_ptr<Room>> m_rooms;
  std::vector<std::unique_ptr<TunnelSession>> m_sessions;
  long long m_lastCid = 0;
  core::Timer m_sweepTimer{SWEEP_INTERVAL};
  std::atomic<int> m_controlPort{0};
  // Agent connections per source address that have not bound yet.
  AddressLimit m_unbound;
  LoopCalls m_calls;
};

}  // namespace server
}  // namespace gt
