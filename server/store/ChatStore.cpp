/*
 * Reads and writes chat rows in the messages table through SqlStatement on the shared database.
 * insert adds a row and returns the connection's last inserted id. newestId gives a starting
 * point, and next walks forward from a given id one visible message per call, so a reader loops by
 * passing back each returned id. Whether a room message is visible is decided inside the SQL, from
 * the reader's players row and its chat_mark. prune trims rows by their distance from the newest
 * id.
 */
#include "server/store/ChatStore.h"

namespace gt {
namespace server {

using core::Any;
using core::Dictionary;
using core::String;

long long ChatStore::newestId() {
  SqlStatement newest(m_db, "SELECT COALESCE(MAX(id), 0) FROM messages");
  // COALESCE makes an empty table yield a row with 0, so -1 comes only from a step that found no
  // row.
  return newest.step() ? newest.int64(0) : -1;
}

long long ChatStore::insert(int type, long long roomId, long long senderUserId, const String& nick,
                            const String& content, long long now) {
  SqlStatement insert(m_db,
                      "INSERT INTO messages (type, room_id, sender_user_id, sender_nick, "
                      "content, create_time) VALUES (?, ?, ?, ?, ?, ?)");
  if (!insert.bind(1, type)
           .bind(2, roomId)
           .bind(3, senderUserId)
           .bind(4, nick)
           .bind(5, content)
           .bind(6, now)
           .run())
    return -1;
  // The id is the connection's last insert, so nothing else may insert on it between the run above
  // and this call.
  return m_db->lastInsertId();
}

RoomStore::Found ChatStore::next(long long after, long long userId, Dictionary<Any>* out) {
  // Type 0 rows match for everyone; type 1 rows only for a player of that room whose chat_mark is
  // below the id. For example, with chat_mark 40, room message 41 is seen and 40 is not.
  SqlStatement next(m_db,
                    "SELECT m.id, m.type, m.room_id, m.sender_nick, m.content, m.create_time "
                    "FROM messages m WHERE m.id > ?1 AND (m.type = 0 OR (m.type = 1 AND EXISTS "
                    "(SELECT 1 FROM players p WHERE p.room_id = m.room_id AND p.user_id = ?2 "
                    "AND m.id > p.chat_mark))) ORDER BY m.id LIMIT 1");
  next.bind(1, after).bind(2, userId);
  if (!next.step()) return next.failed() ? RoomStore::Found::ERROR : RoomStore::Found::NO;
  out->set(u"id", Any(next.int64(0)));
  out->set(u"type", Any(next.int32(1)));
  out->set(u"room_id", Any(next.int64(2)));
  out->set(u"sender_nick", Any(next.text(3)));
  out->set(u"content", Any(next.text(4)));
  out->set(u"create_time", Any(next.int64(5)));
  return RoomStore::Found::YES;
}

bool ChatStore::prune(int kept) {
  // With a newest id of 12000 and kept 10000, ids up to 2000 go. On an empty table MAX is NULL,
  // the comparison is never true, and nothing is deleted.
  SqlStatement prune(m_db, "DELETE FROM messages WHERE id <= (SELECT MAX(id) FROM messages) - ?");
  return prune.bind(1, kept).run();
}

}  // namespace server
}  // namespace gt
