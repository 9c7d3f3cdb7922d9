/*
 * Writes demonstration rooms straight into the database, each hosted and filled by bot accounts.
 * replace first deletes every room marked is_bot together with its players. It then inserts count
 * rooms whose shape, caption, game version and tunnel server come round in turn by room index,
 * taking a new bot account from _botUser for the host and for each guest. All of it runs inside
 * one SqlTransaction, and every failure returns before the commit.
 */
#include "server/demo/BotRooms.h"

#include <time.h>

#include "server/store/PasswordHash.h"
#include "server/store/RoomStore.h"
#include "server/store/SqlTransaction.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const char16_t* const BotRooms::PASSWORD = u"123";

namespace {

const char16_t* const CAPTIONS[] = {
    u"一起生存吧", u"空岛挑战", u"红石研究所", u"建筑大师赛", u"跑酷练习",   u"PVP 竞技场",
    u"休闲钓鱼",   u"新手村",   u"下界探险",   u"末地屠龙",   u"村庄保卫战", u"海底神殿",
};
const char16_t* const NICKS[] = {
    u"史蒂夫",   u"艾利克斯", u"苦力怕", u"末影人", u"小白",   u"阿狸",
    u"矿工老王", u"铁傀儡",   u"红石侠", u"猫猫头", u"钓鱼佬", u"夜行者",
};
const int CAPTION_COUNT = sizeof(CAPTIONS) / sizeof(CAPTIONS[0]);
const int NICK_COUNT = sizeof(NICKS) / sizeof(NICKS[0]);

// The host's status that the hall shows as "playing".
const int STATUS_PLAYING = 2;

// What the i-th room looks like; the pattern repeats every six rooms.
struct Shape {
  bool big;
  int guests;
  bool locked;
  bool playing;
};
const Shape SHAPES[] = {
    {false, RoomStore::SMALL_ROOM - 1, false, false},  // full
    {false, 1, true, false},                           // locked
    {false, 2, false, true},                           // playing
    {true, RoomStore::BIG_ROOM - 1, false, true},      // full and playing
    {false, 3, true, true},                            // locked and playing
    {false, 0, false, false},                          // empty
};

}  // namespace

long long BotRooms::_botUser(int n) {
  // A "-" never passes the account name rules, so no real account can be taken for a bot, and
  // a hash that is no hash never matches a password: nobody logs in as a bot.
  const String name = u"bot-" + String::valueOf(n + 10001).mid(1, 4);
  String nick = NICKS[n % NICK_COUNT];
  // Nicks repeat after NICK_COUNT accounts with a round number added: n = 13 gives NICKS[1]
  // followed by "2".
  if (n >= NICK_COUNT) nick += String::valueOf(n / NICK_COUNT + 1);
  SqlStatement insert(m_db,
                      "INSERT INTO users (name, nick, pwd_hash, coin, create_time) "
                      "VALUES (?, ?, '!', 0, ?) ON CONFLICT DO NOTHING");
  if (!insert.bind(1, name).bind(2, nick).bind(3, static_cast<long long>(time(nullptr))).run())
    return -1;
  SqlStatement query(m_db, "SELECT id FROM users WHERE name = ?");
  return query.bind(1, name).step() ? query.int64(0) : -1;
}

bool BotRooms::replace(int count, const Array<long long>& gameVersions,
                       const Array<long long>& tunnelServers, long long now, Summary* summary,
                       String* error) {
  if (count < 0 || count > MAX_COUNT || gameVersions.isEmpty() || tunnelServers.isEmpty()) {
    *error = u"nothing to make the rooms of";
    return false;
  }
  *summary = Summary();
  SqlTransaction transaction(m_db);
  if (!transaction.isOpen()) {
    *error = u"the database is busy";
    return false;
  }
  *error = u"the database refused the change";
  // Every member of a bot room goes with it, real users who joined one too.
  {
    SqlStatement players(
        m_db, "DELETE FROM players WHERE room_id IN (SELECT id FROM rooms WHERE is_bot = 1)");
    SqlStatement rooms(m_db, "DELETE FROM rooms WHERE is_bot = 1");
    if (!players.run() || !rooms.run()) return false;
    summary->removed = m_db->changes();
  }

  // Accounts are numbered across all rooms, so no bot sits in two rooms; the first room takes 0 as
  // host and 1 to SMALL_ROOM - 1 as guests.
  int nextBot = 0;
  for (int i = 0; i < count; ++i) {
    const Shape& shape = SHAPES[i % (sizeof(SHAPES) / sizeof(SHAPES[0]))];
    String caption = CAPTIONS[i % CAPTION_COUNT];
    // Captions get a round number from the second round on: i = 13 is CAPTIONS[1] followed by "
    // 2".
    if (i >= CAPTION_COUNT) caption += u" " + String::valueOf(i / CAPTION_COUNT + 1);
    const String key = u"bot" + PasswordHash::randomHex(15);
    // 33 is "bot" plus 30 hex characters; any other length means randomHex gave no usable key, and
    // the whole replace fails.
    if (key.length() != 33) return false;
    SqlStatement insert(
        m_db,
        "INSERT INTO rooms (caption, capacity, pwd, game_version_id, "
        "tunnel_server_id, host_user_id, tunnel_key, tunnel_port, ping, "
        "create_time, host_seen, is_bot) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 1)");
    const long long host = _botUser(nextBot++);
    if (host < 0) return false;
    // Pings fall between 20 and 199 (i = 5 gives 20 + 185 % 180 = 25); create_time puts room i at
    // i * 90 seconds before now, while host_seen is now for every room.
    insert.bind(1, caption)
        .bind(2, shape.big ? RoomStore::BIG_ROOM : RoomStore::SMALL_ROOM)
        .bind(3, shape.locked ? String(PASSWORD) : String())
        .bind(4, gameVersions[i % gameVersions.count()])
        .bind(5, tunnelServers[i % tunnelServers.count()])
        .bind(6, host)
        .bind(7, key)
        .bind(8, 20 + (i * 37) % 180)
        .bind(9, now - i * 90)
        .bind(10, now);
    if (!insert.run()) return false;
    const long long roomId = m_db->lastInsertId();
    // Member 0 is the host, so a room holds guests + 1 players; only the host of a playing shape
    // gets STATUS_PLAYING, and guests stay at status 0.
    for (int member = 0; member <= shape.guests; ++member) {
      const long long user = member == 0 ? host : _botUser(nextBot++);
      if (user < 0) return false;
      const int status = member == 0 && shape.playing ? STATUS_PLAYING : 0;
      SqlStatement player(m_db,
                          "INSERT INTO players (room_id, user_id, is_host, status, chat_mark) "
                          "VALUES (?, ?, ?, ?, 0)");
      if (!player.bind(1, roomId).bind(2, user).bind(3, member == 0 ? 1 : 0).bind(4, status).run())
        return false;
    }
    ++summary->rooms;
    // Full when the host and guests reach the capacity: the first shape has SMALL_ROOM - 1 guests
    // plus its host.
    if (shape.guests + 1 >= (shape.big ? RoomStore::BIG_ROOM : RoomStore::SMALL_ROOM))
      ++summary->full;
    if (shape.locked) ++summary->locked;
    if (shape.playing) ++summary->playing;
  }
  if (!transaction.commit()) return false;
  error->clear();
  return true;
}

}  // namespace server
}  // namespace gt
