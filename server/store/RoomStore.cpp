/*
 * Queries and changes rooms and players through SqlStatement. The hall list and room() share a SQL
 * fragment, offline(), that hides the ping and host state of rooms whose own tunnel server or host
 * agent is gone. The writers insert rooms and seats, update statuses, pings and host heartbeats,
 * and delete rooms. remove() is the single place that deletes a room, and it reports what it
 * deleted in ClosedRooms. leaveAll() runs inside the caller's transaction, while close() opens its
 * own, so that only a process that really deleted the room lists it.
 */
#include "server/store/RoomStore.h"

#include <string>

#include "server/store/SqlTransaction.h"
#include "server/store/TunnelStore.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

namespace {

// Shared by the count and the page query, so both bind parameters 1 to 3 the same way; -1 or an
// empty caption turns a filter off. For example, caption "Ab" matches "xaBx". The LEFT JOIN keeps
// rooms without a tunnel_servers row.
const char* const HALL_FILTER =
    " FROM rooms r LEFT JOIN tunnel_servers t ON t.id = r.tunnel_server_id WHERE (?1 < 0 OR "
    "r.game_version_id = ?1) AND (?2 < 0 OR r.tunnel_server_id = ?2) AND (?3 = '' OR "
    "instr(lower(r.caption), lower(?3)) > 0)";
// A room of a tunnel server of its own whose host's agent is not bound there, or whose tunnel
// server fell silent (the parameter: the oldest heartbeat still alive): nobody can play in it
// now.
std::string offline(const char* oldestBeat) {
  // Bot rooms and rooms with no tunnel_servers row are never offline. Otherwise the room is
  // offline when the host is not bound or the server's last heartbeat is at or before the given
  // time.
  return std::string("(r.is_bot = 0 AND t.id IS NOT NULL AND (r.host_online = 0 OR t.seen <= ") +
         oldestBeat + "))";
}

}  // namespace

bool RoomStore::briefs(const HallFilter& filter, int index, int limit, Array<Any>* out,
                       int* total) {
  SqlStatement count(m_db, (std::string("SELECT COUNT(*)") + HALL_FILTER).c_str());
  count.bind(1, filter.gameVersion).bind(2, filter.tunnelServer).bind(3, filter.caption);
  *total = count.step() ? count.int32(0) : 0;
  // The guest count leaves out the host. An offline room shows host status 0 and ping -1.
  SqlStatement rows(
      m_db,
      (std::string("SELECT r.id, r.caption, r.capacity, r.pwd <> '', r.game_version_id, "
                   "(SELECT COUNT(*) FROM players p WHERE p.room_id = r.id AND p.is_host = 0), "
                   "CASE WHEN ") +
       offline("?6") +
       " THEN 0 ELSE COALESCE((SELECT status FROM players p WHERE p.room_id = r.id AND "
       "p.is_host = 1), 0) END, CASE WHEN " +
       offline("?6") + " THEN -1 ELSE r.ping END, r.create_time" + HALL_FILTER +
       " ORDER BY r.id DESC LIMIT ?4 OFFSET ?5")
          .c_str());
  // With index 20 and limit 10, the page holds the 21st to 30th newest matching rooms.
  rows.bind(1, filter.gameVersion)
      .bind(2, filter.tunnelServer)
      .bind(3, filter.caption)
      .bind(4, limit)
      .bind(5, index)
      .bind(6, filter.now - TunnelStore::LIVE_SECONDS);
  while (rows.step()) {
    Dictionary<Any> brief;
    brief.set(u"id", Any(rows.int64(0)));
    brief.set(u"caption", Any(rows.text(1)));
    brief.set(u"capacity", Any(rows.int32(2)));
    // The pwd test is read through int64, which on PostgreSQL maps "t" and "f" to 1 and 0.
    brief.set(u"has_pwd", Any(rows.int64(3) != 0));
    brief.set(u"game_version_id", Any(rows.int64(4)));
    brief.set(u"guests", Any(rows.int32(5)));
    brief.set(u"host_status", Any(rows.int32(6)));
    brief.set(u"ping", Any(rows.int32(7)));
    brief.set(u"create_time", Any(rows.int64(8)));
    out->append(Any(std::move(brief)));
  }
  return !count.failed() && !rows.failed();
}

RoomStore::Found RoomStore::room(long long roomId, long long now, Room* out) {
  SqlStatement room(m_db, (std::string("SELECT r.id, r.caption, r.capacity, r.pwd <> '', "
                                       "r.game_version_id, r.tunnel_server_id, r.host_user_id, "
                                       "r.tunnel_key, r.tunnel_port, CASE WHEN ") +
                           offline("?2") +
                           " THEN -1 ELSE r.ping END, r.create_time FROM rooms r LEFT JOIN "
                           "tunnel_servers t ON t.id = r.tunnel_server_id WHERE r.id = ?1")
                              .c_str());
  // No row and no failure means the room does not exist.
  if (!room.bind(1, roomId).bind(2, now - TunnelStore::LIVE_SECONDS).step())
    return room.failed() ? Found::ERROR : Found::NO;
  out->id = room.int64(0);
  out->caption = room.text(1);
  out->capacity = room.int32(2);
  out->hasPwd = room.int64(3) != 0;
  out->gameVersion = room.int64(4);
  out->tunnelServer = room.int64(5);
  out->hostUserId = room.int64(6);
  out->key = room.text(7);
  out->port = room.int32(8);
  out->ping = room.int32(9);
  out->createTime = room.int64(10);
  return Found::YES;
}

bool RoomStore::players(long long roomId, Dictionary<Any>* host, Array<Any>* guests) {
  SqlStatement players(m_db,
                       "SELECT p.id, p.room_id, p.user_id, u.name, u.nick, p.status, p.is_host "
                       "FROM players p JOIN users u ON u.id = p.user_id WHERE p.room_id = ? "
                       "ORDER BY p.id");
  players.bind(1, roomId);
  while (players.step()) {
    Dictionary<Any> player;
    player.set(u"id", Any(players.int64(0)));
    player.set(u"room_id", Any(players.int64(1)));
    player.set(u"user_id", Any(players.int64(2)));
    player.set(u"name", Any(players.text(3)));
    player.set(u"nick", Any(players.text(4)));
    player.set(u"status", Any(players.int32(5)));
    // is_host sends the row to host; every other row is appended to guests in id order.
    if (players.int64(6) != 0) {
      *host = std::move(player);
    } else {
      guests->append(Any(std::move(player)));
    }
  }
  return !players.failed();
}

RoomStore::Found RoomStore::seats(long long roomId, Seats* out) {
  // Here members counts the host as well, unlike the guests column of briefs().
  SqlStatement room(m_db,
                    "SELECT capacity, pwd, (SELECT COUNT(*) FROM players p WHERE p.room_id = "
                    "r.id) FROM rooms r WHERE r.id = ?");
  if (!room.bind(1, roomId).step()) return room.failed() ? Found::ERROR : Found::NO;
  out->capacity = room.int32(0);
  out->pwd = room.text(1);
  out->members = room.int32(2);
  return Found::YES;
}

bool RoomStore::isMember(long long roomId, long long userId) {
  SqlStatement player(m_db, "SELECT 1 FROM players WHERE room_id = ? AND user_id = ?");
  // A database failure also gives false, the same as no membership.
  return player.bind(1, roomId).bind(2, userId).step();
}

RoomStore::Found RoomStore::host(long long roomId, long long* hostUserId, String* key) {
  SqlStatement room(m_db, "SELECT host_user_id, tunnel_key FROM rooms WHERE id = ?");
  if (!room.bind(1, roomId).step()) return room.failed() ? Found::ERROR : Found::NO;
  *hostUserId = room.int64(0);
  *key = room.text(1);
  return Found::YES;
}

long long RoomStore::insert(const NewRoom& room, long long chatMark) {
  SqlStatement insert(m_db,
                      "INSERT INTO rooms (caption, capacity, pwd, game_version_id, "
                      "tunnel_server_id, host_user_id, tunnel_key, tunnel_port, ping, "
                      "create_time, host_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, -1, ?, ?)");
  insert.bind(1, room.caption)
      .bind(2, room.capacity)
      .bind(3, room.pwd)
      .bind(4, room.gameVersion)
      .bind(5, room.tunnelServer)
      .bind(6, room.hostUserId)
      .bind(7, room.key)
      .bind(8, room.port)
      .bind(9, room.now)
      .bind(10, room.now);
  if (!insert.run()) return -1;
  // Read before the players insert, whose own insert would replace the last id.
  const long long roomId = m_db->lastInsertId();
  // The host's chat_mark hides room chat up to that id from the host.
  SqlStatement host(m_db,
                    "INSERT INTO players (room_id, user_id, is_host, status, chat_mark) "
                    "VALUES (?, ?, 1, 0, ?)");
  if (roomId < 0 || !host.bind(1, roomId).bind(2, room.hostUserId).bind(3, chatMark).run())
    return -1;
  return roomId;
}

bool RoomStore::addGuest(long long roomId, long long userId, long long chatMark) {
  SqlStatement insert(m_db,
                      "INSERT INTO players (room_id, user_id, is_host, status, chat_mark) "
                      "VALUES (?, ?, 0, 0, ?)");
  return insert.bind(1, roomId).bind(2, userId).bind(3, chatMark).run();
}

bool RoomStore::usedPorts(std::set<int>* out) {
  SqlStatement ports(m_db, "SELECT tunnel_port FROM rooms");
  while (ports.step()) out->insert(ports.int32(0));
  return !ports.failed();
}

RoomStore::Found RoomStore::setStatus(long long roomId, long long userId, int status) {
  SqlStatement player(m_db, "UPDATE players SET status = ? WHERE room_id = ? AND user_id = ?");
  if (!player.bind(1, status).bind(2, roomId).bind(3, userId).run()) return Found::ERROR;
  // The changes() count was set by the cursor's run, so exactly one updated row means the player
  // exists.
  return m_db->changes() == 1 ? Found::YES : Found::NO;
}

bool RoomStore::setPing(long long roomId, int ping) {
  // A room of a tunnel server of its own shows the delay that server measures to the host.
  SqlStatement room(m_db,
                    "UPDATE rooms SET ping = ? WHERE id = ? AND NOT EXISTS (SELECT 1 FROM "
                    "tunnel_servers t WHERE t.id = rooms.tunnel_server_id)");
  // Any negative ping is stored as -1. NOT EXISTS limits the update to rooms without a
  // tunnel_servers row.
  return room.bind(1, ping < 0 ? -1 : ping).bind(2, roomId).run();
}

RoomStore::Found RoomStore::removeGuest(long long roomId, long long userId) {
  SqlStatement remove(m_db, "DELETE FROM players WHERE room_id = ? AND user_id = ?");
  if (!remove.bind(1, roomId).bind(2, userId).run()) return Found::ERROR;
  return m_db->changes() == 1 ? Found::YES : Found::NO;
}

bool RoomStore::touchHost(long long userId, long long now) {
  // Updates every room the user hosts.
  SqlStatement seen(m_db, "UPDATE rooms SET host_seen = ? WHERE host_user_id = ?");
  return seen.bind(1, now).bind(2, userId).run();
}

bool RoomStore::remove(long long roomId, ClosedRooms* closed) {
  String key;
  long long server = 0;
  {
    SqlStatement room(m_db, "SELECT tunnel_key, tunnel_server_id FROM rooms WHERE id = ?");
    // A missing room is not a failure; nothing is added to closed.
    if (!room.bind(1, roomId).step()) return !room.failed();
    key = room.text(0);
    server = room.int64(1);
  }
  // Players go first, then the room.
  SqlStatement players(m_db, "DELETE FROM players WHERE room_id = ?");
  if (!players.bind(1, roomId).run()) return false;
  SqlStatement room(m_db, "DELETE FROM rooms WHERE id = ?");
  if (!room.bind(1, roomId).run()) return false;
  // Only a delete that removed the row lists the room, so of two concurrent closers only one
  // reports it.
  if (m_db->changes() == 1) {
    closed->ids.append(roomId);
    closed->keys.append(key);
    closed->tunnelServers.append(server);
  }
  return true;
}

bool RoomStore::leaveAll(long long userId, ClosedRooms* closed) {
  Array<long long> rooms;
  {
    SqlStatement hosted(m_db, "SELECT id FROM rooms WHERE host_user_id = ?");
    hosted.bind(1, userId);
    while (hosted.step()) rooms.append(hosted.int64(0));
    if (hosted.failed()) return false;
  }
  // Any failure stops the loop; the caller's transaction then holds only part of the work.
  for (long long roomId : rooms) {
    if (!remove(roomId, closed)) return false;
  }
  // Clears the user's guest seats; the hosted rooms' players were deleted by remove().
  SqlStatement guest(m_db, "DELETE FROM players WHERE user_id = ?");
  return guest.bind(1, userId).run();
}

bool RoomStore::close(long long roomId, ClosedRooms* closed) {
  // Collected apart, so closed gets nothing unless the commit succeeds.
  ClosedRooms mine;
  SqlTransaction transaction(m_db);
  if (!transaction.isOpen() || !remove(roomId, &mine) || !transaction.commit()) return false;
  for (int i = 0; i < mine.ids.count(); ++i) {
    closed->ids.append(mine.ids[i]);
    closed->keys.append(mine.keys[i]);
    closed->tunnelServers.append(mine.tunnelServers[i]);
  }
  return true;
}

bool RoomStore::silentRooms(long long before, Array<long long>* out) {
  // Bot rooms are never treated as silent.
  SqlStatement stale(m_db, "SELECT id FROM rooms WHERE host_seen < ? AND is_bot = 0");
  stale.bind(1, before);
  while (stale.step()) out->append(stale.int64(0));
  return !stale.failed();
}

bool RoomStore::servedRooms(Array<ServedRoom>* out) {
  SqlStatement rooms(m_db,
                     "SELECT id, tunnel_key, tunnel_port, tunnel_server_id FROM rooms "
                     "WHERE is_bot = 0");
  while (rooms.step())
    out->append(ServedRoom{rooms.int64(0), rooms.text(1), rooms.int32(2), rooms.int64(3)});
  return !rooms.failed();
}

bool RoomStore::touchAllHosts(long long now) {
  // No WHERE: every room, bot rooms included.
  SqlStatement seen(m_db, "UPDATE rooms SET host_seen = ?");
  return seen.bind(1, now).run();
}

}  // namespace server
}  // namespace gt
