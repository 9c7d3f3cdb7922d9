/*
 * Keeps the tunnel_servers table and the rooms' tunnel columns through one-shot statements. Each
 * method builds, binds and runs its own statement and reports a database failure as false, -1 or
 * Found::ERROR.
 */
#include "server/store/TunnelStore.h"

#include <algorithm>

namespace gt {
namespace server {

using core::Array;
using core::String;

const char* const TunnelStore::CHANNEL = "vantorel_rooms";

bool TunnelStore::registerServer(const Registration& registration) {
  // The numbered parameters let each value serve both the INSERT and the UPDATE arm, so
  // registering an id again overwrites its host, ports and seen instead of failing.
  SqlStatement upsert(m_db,
                      "INSERT INTO tunnel_servers (id, host, control_port, port_first, port_last, "
                      "seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (id) DO UPDATE SET "
                      "host = ?2, control_port = ?3, port_first = ?4, port_last = ?5, seen = ?6");
  return upsert.bind(1, registration.id)
      .bind(2, registration.host)
      .bind(3, registration.controlPort)
      .bind(4, registration.portFirst)
      .bind(5, registration.portLast)
      .bind(6, registration.seen)
      .run();
}

bool TunnelStore::heartbeat(long long id, long long now) {
  SqlStatement update(m_db, "UPDATE tunnel_servers SET seen = ? WHERE id = ?");
  return update.bind(1, now).bind(2, id).run();
}

RoomStore::Found TunnelStore::find(long long id, Registration* out) {
  SqlStatement query(m_db,
                     "SELECT id, host, control_port, port_first, port_last, seen "
                     "FROM tunnel_servers WHERE id = ?");
  // A false step means either no row or an error, and failed() tells them apart.
  if (!query.bind(1, id).step())
    return query.failed() ? RoomStore::Found::ERROR : RoomStore::Found::NO;
  out->id = query.int64(0);
  out->host = query.text(1);
  out->controlPort = query.int32(2);
  out->portFirst = query.int32(3);
  out->portLast = query.int32(4);
  out->seen = query.int64(5);
  return RoomStore::Found::YES;
}

int TunnelStore::freePort(const Registration& server, int cursor) {
  std::set<int> used;
  SqlStatement ports(m_db, "SELECT tunnel_port FROM rooms WHERE tunnel_server_id = ?");
  ports.bind(1, server.id);
  while (ports.step()) used.insert(ports.int32(0));
  if (ports.failed()) return -1;
  // The scan starts at cursor's offset and wraps. With ports 5000 to 5002 (range 3) and cursor 4,
  // it tries 5001, 5002, then 5000, and returns the first that no room holds.
  const int range = server.portLast - server.portFirst + 1;
  for (int i = 0; i < range; ++i) {
    const int port = server.portFirst + (cursor + i) % range;
    if (!used.count(port)) return port;
  }
  return -1;
}

bool TunnelStore::roomsOf(long long id, Array<RoomStore::ServedRoom>* out) {
  SqlStatement rooms(m_db,
                     "SELECT id, tunnel_key, tunnel_port FROM rooms "
                     "WHERE tunnel_server_id = ? AND is_bot = 0");
  rooms.bind(1, id);
  // Rows are appended to whatever out already held.
  while (rooms.step())
    out->append(RoomStore::ServedRoom{rooms.int64(0), rooms.text(1), rooms.int32(2), id});
  return !rooms.failed();
}

bool TunnelStore::setHostsOnline(long long id, const std::map<String, int>& online) {
  Array<RoomStore::ServedRoom> rooms;
  if (!roomsOf(id, &rooms)) return false;
  for (const RoomStore::ServedRoom& room : rooms) {
    SqlStatement update(m_db,
                        "UPDATE rooms SET host_online = ?1, ping = ?2 WHERE id = ?3 AND "
                        "(host_online <> ?1 OR ping <> ?2)");
    const auto found = online.find(room.key);
    // A room missing from online is written offline with ping -1, and a negative delay is stored
    // as 0.
    const int delay = found == online.end() ? -1 : std::max(found->second, 0);
    if (!update.bind(1, found == online.end() ? 0 : 1).bind(2, delay).bind(3, room.id).run())
      return false;
  }
  return true;
}

bool TunnelStore::setHostOnline(const String& key, bool online, int delayMs) {
  SqlStatement update(m_db, "UPDATE rooms SET host_online = ?, ping = ? WHERE tunnel_key = ?");
  return update.bind(1, online ? 1 : 0)
      .bind(2, online ? std::max(delayMs, 0) : -1)
      .bind(3, key)
      .run();
}

void TunnelStore::notify(long long id) {
  if (m_db->kind() != SqlConnection::Kind::POSTGRESQL) return;
  SqlStatement notice(m_db, "SELECT pg_notify(?, ?)");
  notice.bind(1, String::fromUtf8(CHANNEL)).bind(2, String::valueOf(id)).run();
}

}  // namespace server
}  // namespace gt
