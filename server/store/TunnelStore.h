#pragma once
// Tunnel servers that run apart from the web API, as the store knows them: each registers under
// its catalogue id with the host and ports clients use and beats a heartbeat; the API hands out
// its rooms' ports and reads whether it is alive; the tunnel reads the rooms assigned to it and
// writes back which hosts' agents are bound. On PostgreSQL a notice on the channel
// "vantorel_rooms" (payload: the server id) wakes the tunnel when its rooms change. Used on the
// owner's thread.

#include <map>
#include <set>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "server/store/RoomStore.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class TunnelStore {
 public:
  // A tunnel server not heard from for this long is shown offline.
  static const int LIVE_SECONDS = 30;
  static const char* const CHANNEL;

  struct Registration {
    long long id = 0;
    core::String host;
    int controlPort = 0;
    int portFirst = 0;
    int portLast = 0;
    long long seen = 0;
    bool isLive(long long now) const { return now - seen < LIVE_SECONDS; }
  };

  explicit TunnelStore(SqlDatabase* db) : m_db(db) {}

  // Registers (or updates) this tunnel server; false on a database failure.
  bool registerServer(const Registration& registration);
  bool heartbeat(long long id, long long now);
  RoomStore::Found find(long long id, Registration* out);

  // A free public port of the server's range (none of its rooms holds it); -1 when all are
  // taken or the database failed. Inside the caller's transaction, so that two API processes
  // never hand out the same one.
  int freePort(const Registration& server, int cursor);
  // The rooms assigned to the server.
  bool roomsOf(long long id, core::Array<RoomStore::ServedRoom>* out);
  // Writes which of the server's rooms have their host's agent bound (key -> the delay to the
  // agent in ms, which the API shows as the room's); the others are offline, without a delay.
  bool setHostsOnline(long long id, const std::map<core::String, int>& online);
  // Writes one room's state (the tunnel writes only what changed); delayMs is -1 offline.
  bool setHostOnline(const core::String& key, bool online, int delayMs);
  // Wakes the server's tunnel (PostgreSQL; nothing on SQLite, whose tunnels only reconcile).
  void notify(long long id);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
