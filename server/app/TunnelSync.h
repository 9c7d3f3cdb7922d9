#pragma once
// A tunnel server on a machine of its own: registers in the store under its catalogue id (the
// host and control port agents use, the public ports it serves), beats a heartbeat, serves the
// rooms the store assigns to it, and writes back whose host agent is bound and the delay to it
// (the round trip of the agent's connection, written when it moved notably). Woken by the store's
// notices (PostgreSQL) and reconciled in full every few seconds as the backstop, so a missed
// notice only delays a room. The rooms already served survive a store outage. Owned by the
// ServerApp; main loop thread.

#include <map>
#include <memory>

#include "core/lang/String.h"
#include "server/base/ServerComponent.h"
#include "server/store/SqlDatabase.h"
#include "server/store/TunnelStore.h"

namespace gt {
namespace server {

class TunnelServer;

struct TunnelSyncOptions {
  core::String store;  // a file path or a postgresql:// address
  long long id = 1;
  core::String publicHost;  // the host agents and players use
  int portFirst = 30000;
  int portLast = 30999;
  int heartbeatMs = 2000;
  int reconcileMs = 5000;
};

class TunnelSync : public ServerComponent {
 public:
  TunnelSync(const TunnelSyncOptions& options, TunnelServer* tunnel);
  ~TunnelSync() override;

  core::String name() const override { return u"tunnel-sync"; }
  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void update() override;
  void stop() override;

  // Rooms served from the store now.
  int servedCount() const { return static_cast<int>(m_served.size()); }

 private:
  // Serves what the store assigns and stops what it no longer does.
  void _reconcile();
  void _beat(long long nowMs);
  bool _register();

  TunnelSyncOptions m_options;
  TunnelServer* m_tunnel;
  SqlDatabase m_db;
  std::unique_ptr<TunnelStore> m_store;
  // Key -> port of the rooms served.
  std::map<core::String, int> m_served;
  long long m_lastBeatMs = 0;
  long long m_lastReconcileMs = 0;
  bool m_registered = false;
  // The bound hosts last written to the store with the delays written, and whether the store
  // has them all.
  std::map<core::String, int> m_online;
  bool m_onlineWritten = false;
};

}  // namespace server
}  // namespace gt
