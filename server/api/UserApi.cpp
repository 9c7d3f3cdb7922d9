#include "server/api/UserApi.h"

#include <time.h>

#include <climits>
#include <memory>
#include <set>

#include "core/lang/DateTime.h"
#include "core/lang/Strings.h"
#include "server/base/FormText.h"
#include "server/base/ServerLog.h"
#include "server/store/Bulletins.h"
#include "server/store/PasswordHash.h"
#include "server/store/SqlTransaction.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

struct UserApi::Call {
  const Dictionary<String> form;
  Dictionary<Any> reply;
  long long now = 0;
  long long userId = -1;
  long long chatMark = 0;
  String session;
  net::IpAddress remote;
  // Set by an action that answers later through done.
  bool deferred = false;
  UserApi::Done done;
  std::weak_ptr<Call> self;

  explicit Call(const Dictionary<String>& f) : form(f) {}

  void ok(const String& msg = String()) {
    reply.set(u"code", Any(0));
    reply.set(u"msg", Any(msg));
  }
  void fail(int code, const String& msg) {
    reply.set(u"code", Any(code));
    reply.set(u"msg", Any(msg));
  }
  String text(const char16_t* key) const { return form.get(key); }
  // Strict signed decimal; a missing or malformed value answers code 400.
  bool number(const char16_t* key, long long* out) {
    const String* value = form.find(key);
    if (!value || !parse(*value, out)) {
      fail(CODE_BAD_REQUEST, String(u"参数无效: ") + key);
      return false;
    }
    return true;
  }
  bool number(const char16_t* key, int* out) {
    long long value = 0;
    if (!number(key, &value)) return false;
    if (value < INT_MIN || value > INT_MAX) {
      fail(CODE_BAD_REQUEST, String(u"参数无效: ") + key);
      return false;
    }
    *out = static_cast<int>(value);
    return true;
  }
  bool flag(const char16_t* key, bool* out) {
    const String value = form.get(key).toLower();
    if (value == u"true" || value == u"1") {
      *out = true;
    } else if (value == u"false" || value == u"0" || value.isEmpty()) {
      *out = false;
    } else {
      fail(CODE_BAD_REQUEST, String(u"参数无效: ") + key);
      return false;
    }
    return true;
  }

  static bool parse(const String& text, long long* out) { return FormText::number(text, out); }
};

const UserApi::Action UserApi::ACTIONS[] = {
    {u"ping", false, &UserApi::_ping},
    {u"login", false, &UserApi::_login},
    {u"logout", true, &UserApi::_logout},
    {u"signin", true, &UserApi::_signin},
    {u"query_current_user", true, &UserApi::_queryCurrentUser},
    {u"modify_current_user_nick", true, &UserApi::_modifyNick},
    {u"load_broadcasts", true, &UserApi::_loadBroadcasts},
    {u"enum_game_versions", true, &UserApi::_enumGameVersions},
    {u"enum_tunnel_servers", true, &UserApi::_enumTunnelServers},
    {u"enum_game_map_types", true, &UserApi::_enumGameMapTypes},
    {u"enum_game_maps", true, &UserApi::_enumGameMaps},
    {u"enum_room_briefs", true, &UserApi::_enumRoomBriefs},
    {u"create_room", true, &UserApi::_createRoom},
    {u"join_room", true, &UserApi::_joinRoom},
    {u"query_room", true, &UserApi::_queryRoom},
    {u"update_room", true, &UserApi::_updateRoom},
    {u"exit_room", true, &UserApi::_exitRoom},
    {u"remove_room", true, &UserApi::_removeRoom},
    {u"send_chat_message", true, &UserApi::_sendChat},
    {u"recv_chat_message", true, &UserApi::_recvChat},
};

namespace {

bool hasControl(const String& text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// One page of a list: index and limit clamped to sane values.
void page(const Array<Any>& all, int index, int limit, Array<Any>* out) {
  if (index < 0) index = 0;
  if (limit < 0) limit = 0;
  if (limit > 100) limit = 100;
  for (int i = index; i < all.count() && i < index + limit; ++i) out->append(all[i]);
}

}  // namespace

UserApi::UserApi(SqlDatabase* db, AccountStore* accounts, PasswordChecks* passwords,
                 const ApiCatalogue* catalogue, const ApiOptions& options, TunnelHooks tunnel)
    : m_db(db),
      m_accounts(accounts),
      m_passwords(passwords),
      m_catalogue(catalogue),
      m_options(options),
      m_tunnel(std::move(tunnel)),
      m_roomPasswords(options.roomPasswordPerUser) {}

int UserApi::compareVersions(const String& a, const String& b) {
  const core::Strings left(a, u".");
  const core::Strings right(b, u".");
  const int parts = left.count() > right.count() ? left.count() : right.count();
  for (int i = 0; i < parts; ++i) {
    long long x = 0, y = 0;
    if (i < left.count()) Call::parse(left[i], &x);
    if (i < right.count()) Call::parse(right[i], &y);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void UserApi::handle(const Dictionary<String>& form, const net::IpAddress& remote, Done done) {
  std::shared_ptr<Call> shared = std::make_shared<Call>(form);
  Call& call = *shared;
  call.now = static_cast<long long>(time(nullptr));
  call.remote = remote;
  const String name = form.get(u"do");
  const Action* action = nullptr;
  for (const Action& candidate : ACTIONS) {
    if (name == candidate.name) action = &candidate;
  }
  if (!action) {
    call.fail(CODE_UNKNOWN_ACTION, u"未知的操作: " + name);
    done(call.reply);
    return;
  }
  if (action->needsSession) {
    call.session = form.get(u"session_id");
    if (!m_accounts->useSession(call.session, call.now, m_options.sessionTimeoutSeconds,
                                &call.userId, &call.chatMark)) {
      call.fail(CODE_SESSION, u"登录已失效，请重新登录");
      done(call.reply);
      return;
    }
    // Any word from a host keeps its rooms alive.
    SqlStatement seen(m_db, "UPDATE rooms SET host_seen = ? WHERE host_user_id = ?");
    seen.bind(1, call.now).bind(2, call.userId).run();
  }
  call.fail(CODE_INTERNAL, u"服务器内部错误");
  call.done = done;
  call.self = shared;
  (this->*(action->handler))(call);
  if (!call.deferred) done(call.reply);
}

void UserApi::_ping(Call& call) {
  call.ok(u"pong");
}

void UserApi::_login(Call& call) {
  String newest = m_catalogue->clientVersion();
  if (!m_options.minClientVersion.isEmpty() &&
      compareVersions(newest, m_options.minClientVersion) < 0)
    newest = m_options.minClientVersion;
  call.reply.set(u"new_version", Any(newest));
  // The client opens any "url" of a login reply in the browser, and shows any "msg" of a
  // successful one in a box: both are sent only when there is something to show.
  const String version = call.text(u"version");
  if (!m_options.minClientVersion.isEmpty() &&
      compareVersions(version, m_options.minClientVersion) < 0) {
    if (!m_catalogue->clientUrl().isEmpty()) call.reply.set(u"url", Any(m_catalogue->clientUrl()));
    call.fail(CODE_OLD_CLIENT,
              u"客户端版本过低（" + version + u"），请更新到 " + newest + u" 或更高版本");
    return;
  }
  call.deferred = true;
  const std::shared_ptr<Call> pending = call.self.lock();
  m_passwords->check(call.text(u"name"), call.text(u"pwd"), call.remote,
                     [this, pending](PasswordChecks::Result result, long long userId) {
                       _loggedIn(*pending, result, userId);
                       pending->done(pending->reply);
                     });
}

void UserApi::_loggedIn(Call& call, PasswordChecks::Result result, long long userId) {
  call.now = static_cast<long long>(time(nullptr));
  if (result == PasswordChecks::Result::LIMITED) {
    call.fail(CODE_FAILED, PasswordChecks::LIMITED_TEXT);
    return;
  }
  if (result == PasswordChecks::Result::BUSY) {
    call.fail(CODE_FAILED, PasswordChecks::BUSY_TEXT);
    return;
  }
  if (result != PasswordChecks::Result::OK) {
    call.fail(CODE_FAILED, u"用户名或密码错误");
    return;
  }
  const String session = m_accounts->openSession(userId, _newestMessageId(), call.now);
  if (session.isEmpty()) return;
  call.reply.set(u"session_id", Any(session));
  if (!m_catalogue->loginNoticeUrl().isEmpty())
    call.reply.set(u"url", Any(m_catalogue->loginNoticeUrl()));
  call.ok(m_catalogue->loginNotice());
}

void UserApi::_logout(Call& call) {
  m_accounts->closeSession(call.session);
  call.ok(u"已退出登录");
}

void UserApi::_signin(Call& call) {
  const String today = core::DateTime(call.now).toDateString();
  if (!m_accounts->signIn(call.userId, today, SIGNIN_REWARD)) {
    call.fail(CODE_FAILED, u"今天已经签到过了，明天再来吧");
    return;
  }
  call.ok(u"签到成功，获得" + String::valueOf(SIGNIN_REWARD) + u"金币");
}

void UserApi::_queryCurrentUser(Call& call) {
  Dictionary<Any> user;
  if (!m_accounts->record(call.userId, core::DateTime(call.now).toDateString(), &user)) {
    call.fail(CODE_SESSION, u"账号不存在，请重新登录");
    return;
  }
  call.reply.set(u"user", Any(std::move(user)));
  call.ok();
}

void UserApi::_modifyNick(Call& call) {
  const String nick = AccountStore::cleanNick(call.text(u"nick"));
  const String reason = AccountStore::checkNick(nick);
  if (!reason.isEmpty()) {
    call.fail(CODE_FAILED, reason);
    return;
  }
  if (!m_accounts->changeNick(call.userId, nick)) {
    call.fail(CODE_FAILED, u"改名卡不足，请先兑换");
    return;
  }
  call.ok(u"昵称已修改");
}

void UserApi::_loadBroadcasts(Call& call) {
  // The operator's announcements come first: the client shows the first one at once.
  Array<Any> broadcasts;
  if (!Bulletins(m_db).published(&broadcasts)) return;
  for (const Any& item : m_catalogue->broadcasts()) broadcasts.append(item);
  call.reply.set(u"broadcasts", Any(std::move(broadcasts)));
  call.ok();
}

void UserApi::_enumGameVersions(Call& call) {
  call.reply.set(u"game_versions", Any(m_catalogue->gameVersions()));
  call.ok();
}

void UserApi::_enumTunnelServers(Call& call) {
  Array<Any> servers;
  const int port = m_tunnel.controlPort ? m_tunnel.controlPort() : -1;
  for (const Any& item : m_catalogue->tunnelServers()) {
    Dictionary<Any> server = item.as<Dictionary<Any>>();
    if (ApiCatalogue::isOwnTunnel(server)) {
      server.set(u"domain", Any(_ownTunnelDomain(server)));
      server.set(u"connect_port", Any(port));
      server.remove(u"own_tunnel");
      if (port < 0) server.set(u"is_active", Any(false));
    }
    servers.append(Any(std::move(server)));
  }
  call.reply.set(u"tunnel_servers", Any(std::move(servers)));
  call.ok();
}

void UserApi::_enumGameMapTypes(Call& call) {
  call.reply.set(u"game_map_types", Any(m_catalogue->gameMapTypes()));
  call.ok();
}

void UserApi::_enumGameMaps(Call& call) {
  int index = 0, limit = 0;
  if (!call.number(u"index", &index) || !call.number(u"limit", &limit)) return;
  const String type = call.text(u"type");
  Array<Any> matching;
  for (const Any& item : m_catalogue->gameMaps()) {
    const Dictionary<Any>& map = item.as<Dictionary<Any>>();
    if (map.contains(u"is_active") && !map.get(u"is_active").toBool()) continue;
    if (!type.isEmpty() && map.get(u"type").toString() != type) continue;
    matching.append(item);
  }
  Array<Any> rows;
  page(matching, index, limit, &rows);
  call.reply.set(u"game_maps", Any(std::move(rows)));
  call.reply.set(u"total", Any(matching.count()));
  call.ok();
}

void UserApi::_enumRoomBriefs(Call& call) {
  long long gameVersion = 0, tunnelServer = 0;
  int index = 0, limit = 0;
  if (!call.number(u"game_version_id", &gameVersion) ||
      !call.number(u"tunnel_server_id", &tunnelServer) || !call.number(u"index", &index) ||
      !call.number(u"limit", &limit))
    return;
  if (index < 0) index = 0;
  if (limit < 0) limit = 0;
  if (limit > 100) limit = 100;
  const String caption = FormText::withoutDirectionMarks(call.text(u"caption")).trim();
  const char* filter =
      " FROM rooms r WHERE (?1 < 0 OR r.game_version_id = ?1) AND (?2 < 0 OR "
      "r.tunnel_server_id = ?2) AND (?3 = '' OR instr(lower(r.caption), lower(?3)) > 0)";
  SqlStatement count(m_db, (std::string("SELECT COUNT(*)") + filter).c_str());
  count.bind(1, gameVersion).bind(2, tunnelServer).bind(3, caption);
  const int total = count.step() ? count.int32(0) : 0;
  SqlStatement rows(
      m_db,
      (std::string("SELECT r.id, r.caption, r.capacity, r.pwd <> '', r.game_version_id, "
                   "(SELECT COUNT(*) FROM players p WHERE p.room_id = r.id AND p.is_host = 0), "
                   "COALESCE((SELECT status FROM players p WHERE p.room_id = r.id AND "
                   "p.is_host = 1), 0), r.ping, r.create_time") +
       filter + " ORDER BY r.id DESC LIMIT ?4 OFFSET ?5")
          .c_str());
  rows.bind(1, gameVersion).bind(2, tunnelServer).bind(3, caption).bind(4, limit).bind(5, index);
  Array<Any> briefs;
  while (rows.step()) {
    Dictionary<Any> brief;
    brief.set(u"id", Any(rows.int64(0)));
    brief.set(u"caption", Any(rows.text(1)));
    brief.set(u"capacity", Any(rows.int32(2)));
    brief.set(u"has_pwd", Any(rows.int64(3) != 0));
    brief.set(u"game_version_id", Any(rows.int64(4)));
    brief.set(u"guests", Any(rows.int32(5)));
    brief.set(u"host_status", Any(rows.int32(6)));
    brief.set(u"ping", Any(rows.int32(7)));
    brief.set(u"create_time", Any(rows.int64(8)));
    briefs.append(Any(std::move(brief)));
  }
  if (count.failed() || rows.failed()) return;
  call.reply.set(u"room_briefs", Any(std::move(briefs)));
  call.reply.set(u"total", Any(total));
  call.ok();
}

void UserApi::_createRoom(Call& call) {
  long long gameVersion = 0, tunnelServer = 0;
  bool useCard = false;
  if (!call.number(u"game_version_id", &gameVersion) ||
      !call.number(u"tunnel_server_id", &tunnelServer) ||
      !call.flag(u"use_room_capacity_card", &useCard))
    return;
  const String caption = FormText::withoutDirectionMarks(call.text(u"caption")).trim();
  const String pwd = call.text(u"pwd");
  const Dictionary<Any>* version = m_catalogue->findGameVersion(gameVersion);
  if (!version || (version->contains(u"is_active") && !version->get(u"is_active").toBool())) {
    call.fail(CODE_FAILED, u"游戏版本不可用");
    return;
  }
  if (caption.isEmpty() || caption.length() > MAX_CAPTION || hasControl(caption)) {
    call.fail(CODE_FAILED, u"房间名称需为1到" + String::valueOf(MAX_CAPTION) + u"个字符");
    return;
  }
  if (pwd.length() > MAX_ROOM_PWD || hasControl(pwd)) {
    call.fail(CODE_FAILED, u"房间密码最多" + String::valueOf(MAX_ROOM_PWD) + u"位");
    return;
  }
  const Dictionary<Any>* server = m_catalogue->findTunnelServer(tunnelServer);
  if (!server || (server->contains(u"is_active") && !server->get(u"is_active").toBool()) ||
      !ApiCatalogue::isOwnTunnel(*server) || !m_tunnel.addRoom || !m_tunnel.controlPort ||
      m_tunnel.controlPort() < 0) {
    call.fail(CODE_FAILED, u"该线路不可用，请选择其他线路");
    return;
  }
  // The card, leaving the old rooms and the new room land together or not at all; the tunnel
  // follows the database only once the change is committed.
  SqlTransaction transaction(m_db);
  if (!transaction.isOpen()) return;
  if (useCard && !m_accounts->spendCard(call.userId, u"room_capacity_card")) {
    call.fail(CODE_FAILED, u"扩房卡不足，请先兑换");
    return;
  }
  ClosedRooms closed;
  if (!_leaveRooms(call.userId, &closed)) return;
  const String key = PasswordHash::randomHex(16);
  const int port = key.isEmpty() ? -1 : _allocatePort(key);
  if (port < 0) {
    call.fail(CODE_FAILED, u"没有空闲的房间端口，请稍后再试");
    return;
  }
  long long roomId = -1;
  {
    SqlStatement insert(m_db,
                        "INSERT INTO rooms (caption, capacity, pwd, game_version_id, "
                        "tunnel_server_id, host_user_id, tunnel_key, tunnel_port, ping, "
                        "create_time, host_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, -1, ?, ?)");
    insert.bind(1, caption)
        .bind(2, useCard ? BIG_ROOM : SMALL_ROOM)
        .bind(3, pwd)
        .bind(4, gameVersion)
        .bind(5, tunnelServer)
        .bind(6, call.userId)
        .bind(7, key)
        .bind(8, port)
        .bind(9, call.now)
        .bind(10, call.now);
    bool stored = insert.run();
    if (stored) {
      roomId = m_db->lastInsertId();
      SqlStatement host(m_db,
                        "INSERT INTO players (room_id, user_id, is_host, status, chat_mark) "
                        "VALUES (?, ?, 1, 0, ?)");
      stored = host.bind(1, roomId).bind(2, call.userId).bind(3, _newestMessageId()).run();
    }
    if (!stored) {
      m_tunnel.removeRoom(key);
      return;
    }
  }
  if (!transaction.commit()) {
    m_tunnel.removeRoom(key);
    return;
  }
  _dropTunnels(closed);
  ServerLog::line(u"api",
                  u"room " + String::valueOf(roomId) + u" on port " + String::valueOf(port));
  call.reply.set(u"room_id", Any(roomId));
  call.ok(u"房间已创建");
}

void UserApi::_joinRoom(Call& call) {
  long long roomId = 0;
  bool useCard = false;
  if (!call.number(u"room_id", &roomId) || !call.flag(u"use_room_join_card", &useCard)) return;
  // A spent card, leaving the old rooms and the membership land together or not at all.
  SqlTransaction transaction(m_db);
  if (!transaction.isOpen()) return;
  int capacity = 0, members = 0;
  String pwd;
  {
    SqlStatement room(m_db,
                      "SELECT capacity, pwd, (SELECT COUNT(*) FROM players p WHERE p.room_id = "
                      "r.id) FROM rooms r WHERE r.id = ?");
    if (!room.bind(1, roomId).step()) {
      if (!room.failed()) call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
      return;
    }
    capacity = room.int32(0);
    pwd = room.text(1);
    members = room.int32(2);
  }
  if (_isMember(roomId, call.userId)) {
    call.ok(u"您已在此房间中");
    return;
  }
  if (!pwd.isEmpty()) {
    const String guessKey = String::valueOf(call.userId) + u"/" + String::valueOf(roomId);
    if (!m_roomPasswords.allowed(guessKey)) {
      ServerLog::refusal(u"api", u"too many wrong room passwords", guessKey);
      call.fail(CODE_FAILED, u"房间密码错误次数过多，请稍后再试");
      return;
    }
    if (call.text(u"pwd") != pwd) {
      m_roomPasswords.record(guessKey);
      call.fail(CODE_FAILED, u"房间密码错误");
      return;
    }
  }
  if (members >= capacity) {
    if (!useCard) {
      call.fail(CODE_ROOM_FULL, u"房间已满");
      return;
    }
    if (!m_accounts->spendCard(call.userId, u"room_join_card")) {
      call.fail(CODE_ROOM_FULL, u"房间已满，您的挤房卡不足");
      return;
    }
  }
  ClosedRooms closed;
  if (!_leaveRooms(call.userId, &closed)) return;
  {
    SqlStatement insert(m_db,
                        "INSERT INTO players (room_id, user_id, is_host, status, chat_mark) "
                        "VALUES (?, ?, 0, 0, ?)");
    if (!insert.bind(1, roomId).bind(2, call.userId).bind(3, _newestMessageId()).run()) return;
  }
  if (!transaction.commit()) return;
  _dropTunnels(closed);
  call.ok(u"已加入房间");
}

void UserApi::_queryRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  SqlStatement room(m_db,
                    "SELECT id, caption, capacity, pwd <> '', game_version_id, tunnel_server_id, "
                    "host_user_id, tunnel_key, tunnel_port, ping, create_time FROM rooms "
                    "WHERE id = ?");
  if (!room.bind(1, roomId).step()) {
    call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  if (!_isMember(roomId, call.userId)) {
    call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  const bool isHost = room.int64(6) == call.userId;
  Dictionary<Any> record;
  record.set(u"id", Any(room.int64(0)));
  record.set(u"caption", Any(room.text(1)));
  record.set(u"capacity", Any(room.int32(2)));
  record.set(u"has_pwd", Any(room.int64(3) != 0));
  record.set(u"game_version_id", Any(room.int64(4)));
  record.set(u"tunnel_server_id", Any(room.int64(5)));
  record.set(u"tunnel_protocol", Any(u"TCP"));
  const Dictionary<Any>* server = m_catalogue->findTunnelServer(room.int64(5));
  record.set(u"tunnel_domain",
             Any(server ? _ownTunnelDomain(*server) : String(m_options.publicHost)));
  record.set(u"tunnel_bind_port", Any(room.int32(8)));
  // The key lets an agent take the room over: only its host gets it.
  record.set(u"tunnel_key", Any(isHost ? room.text(7) : String()));
  record.set(u"tunnel_connect_port", Any(m_tunnel.controlPort ? m_tunnel.controlPort() : -1));
  record.set(u"ping", Any(room.int32(9)));
  record.set(u"create_time", Any(room.int64(10)));
  SqlStatement players(m_db,
                       "SELECT p.id, p.room_id, p.user_id, u.name, u.nick, p.status, p.is_host "
                       "FROM players p JOIN users u ON u.id = p.user_id WHERE p.room_id = ? "
                       "ORDER BY p.id");
  players.bind(1, roomId);
  Array<Any> guests;
  while (players.step()) {
    Dictionary<Any> player;
    player.set(u"id", Any(players.int64(0)));
    player.set(u"room_id", Any(players.int64(1)));
    player.set(u"user_id", Any(players.int64(2)));
    player.set(u"name", Any(players.text(3)));
    player.set(u"nick", Any(players.text(4)));
    player.set(u"status", Any(players.int32(5)));
    if (players.int64(6) != 0) {
      record.set(u"host", Any(std::move(player)));
    } else {
      guests.append(Any(std::move(player)));
    }
  }
  if (players.failed()) return;
  record.set(u"guests", Any(std::move(guests)));
  call.reply.set(u"room", Any(std::move(record)));
  call.ok();
}

void UserApi::_updateRoom(Call& call) {
  long long roomId = 0;
  int status = 0, ping = 0;
  if (!call.number(u"room_id", &roomId) || !call.number(u"status", &status) ||
      !call.number(u"ping", &ping))
    return;
  long long hostUserId = -1;
  String key;
  if (!_roomHost(roomId, &hostUserId, &key)) {
    call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  SqlStatement player(m_db, "UPDATE players SET status = ? WHERE room_id = ? AND user_id = ?");
  if (!player.bind(1, status).bind(2, roomId).bind(3, call.userId).run()) return;
  if (m_db->changes() != 1) {
    call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  if (hostUserId == call.userId) {
    SqlStatement room(m_db, "UPDATE rooms SET ping = ? WHERE id = ?");
    if (!room.bind(1, ping < 0 ? -1 : ping).bind(2, roomId).run()) return;
  }
  call.ok();
}

void UserApi::_exitRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  long long hostUserId = -1;
  String key;
  if (!_roomHost(roomId, &hostUserId, &key)) {
    call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  if (hostUserId == call.userId) {
    // A room lives only as long as its host is in it.
    if (!_closeRoom(roomId)) return;
    call.ok(u"已退出房间");
    return;
  }
  SqlStatement remove(m_db, "DELETE FROM players WHERE room_id = ? AND user_id = ?");
  if (!remove.bind(1, roomId).bind(2, call.userId).run()) return;
  if (m_db->changes() != 1) {
    call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  call.ok(u"已退出房间");
}

void UserApi::_removeRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  long long hostUserId = -1;
  String key;
  if (!_roomHost(roomId, &hostUserId, &key)) {
    call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  if (hostUserId != call.userId) {
    call.fail(CODE_FAILED, u"只有房主可以关闭房间");
    return;
  }
  if (!_closeRoom(roomId)) return;
  call.ok(u"房间已关闭");
}

void UserApi::_sendChat(Call& call) {
  int type = 0;
  long long roomId = 0;
  if (!call.number(u"type", &type) || !call.number(u"room_id", &roomId)) return;
  const String content = Bulletins::chatText(call.text(u"content"));
  if (content.isEmpty()) {
    call.fail(CODE_FAILED, u"消息需为1到" + String::valueOf(MAX_CHAT) + u"个字符");
    return;
  }
  if (type == 1) {
    if (!_isMember(roomId, call.userId)) {
      call.fail(CODE_FAILED, u"房间未加入");
      return;
    }
  } else if (type == 0) {
    if (!m_accounts->spendCard(call.userId, u"global_chat_card")) {
      call.fail(CODE_FAILED, u"弹幕卡不足，请先兑换");
      return;
    }
    roomId = -1;
  } else {
    call.fail(CODE_BAD_REQUEST, u"参数无效: type");
    return;
  }
  SqlStatement insert(m_db,
                      "INSERT INTO messages (type, room_id, sender_user_id, sender_nick, "
                      "content, create_time) VALUES (?, ?, ?, ?, ?, ?)");
  if (!insert.bind(1, type)
           .bind(2, roomId)
           .bind(3, call.userId)
           .bind(4, m_accounts->nick(call.userId))
           .bind(5, content)
           .bind(6, call.now)
           .run())
    return;
  call.ok(u"消息已发送");
}

void UserApi::_recvChat(Call& call) {
  long long last = 0, roomId = 0;
  if (!call.number(u"last_chat_message_id", &last) || !call.number(u"room_id", &roomId)) return;
  // -1: from the session's login on, so a new login does not replay the history.
  const long long after = last < 0 ? call.chatMark : last;
  // A room message is seen by the room's current members, and only if sent after they came in.
  SqlStatement next(m_db,
                    "SELECT m.id, m.type, m.room_id, m.sender_nick, m.content, m.create_time "
                    "FROM messages m WHERE m.id > ?1 AND (m.type = 0 OR (m.type = 1 AND EXISTS "
                    "(SELECT 1 FROM players p WHERE p.room_id = m.room_id AND p.user_id = ?2 "
                    "AND m.id > p.chat_mark))) ORDER BY m.id LIMIT 1");
  next.bind(1, after).bind(2, call.userId);
  if (!next.step()) {
    if (!next.failed()) call.fail(CODE_FAILED, u"没有新消息");
    return;
  }
  Dictionary<Any> message;
  message.set(u"id", Any(next.int64(0)));
  message.set(u"type", Any(next.int32(1)));
  message.set(u"room_id", Any(next.int64(2)));
  message.set(u"sender_nick", Any(next.text(3)));
  message.set(u"content", Any(next.text(4)));
  message.set(u"create_time", Any(next.int64(5)));
  call.reply.set(u"chat_message", Any(std::move(message)));
  call.ok();
}

bool UserApi::_roomHost(long long roomId, long long* hostUserId, String* key) {
  SqlStatement room(m_db, "SELECT host_user_id, tunnel_key FROM rooms WHERE id = ?");
  if (!room.bind(1, roomId).step()) return false;
  *hostUserId = room.int64(0);
  *key = room.text(1);
  return true;
}

String UserApi::_ownTunnelDomain(const Dictionary<Any>& server) const {
  const String domain = server.get(u"domain").toString();
  return domain.isEmpty() ? m_options.publicHost : domain;
}

bool UserApi::_isMember(long long roomId, long long userId) {
  SqlStatement player(m_db, "SELECT 1 FROM players WHERE room_id = ? AND user_id = ?");
  return player.bind(1, roomId).bind(2, userId).step();
}

bool UserApi::_deleteRoom(long long roomId, ClosedRooms* closed) {
  long long hostUserId = -1;
  String key;
  if (!_roomHost(roomId, &hostUserId, &key)) return true;
  SqlStatement players(m_db, "DELETE FROM players WHERE room_id = ?");
  if (!players.bind(1, roomId).run()) return false;
  SqlStatement room(m_db, "DELETE FROM rooms WHERE id = ?");
  if (!room.bind(1, roomId).run()) return false;
  closed->ids.append(roomId);
  closed->keys.append(key);
  return true;
}

bool UserApi::_closeRoom(long long roomId) {
  ClosedRooms closed;
  {
    SqlTransaction transaction(m_db);
    if (!transaction.isOpen() || !_deleteRoom(roomId, &closed) || !transaction.commit())
      return false;
  }
  _dropTunnels(closed);
  return true;
}

bool UserApi::_leaveRooms(long long userId, ClosedRooms* closed) {
  Array<long long> rooms;
  {
    SqlStatement hosted(m_db, "SELECT id FROM rooms WHERE host_user_id = ?");
    hosted.bind(1, userId);
    while (hosted.step()) rooms.append(hosted.int64(0));
    if (hosted.failed()) return false;
  }
  for (long long roomId : rooms) {
    if (!_deleteRoom(roomId, closed)) return false;
  }
  SqlStatement guest(m_db, "DELETE FROM players WHERE user_id = ?");
  return guest.bind(1, userId).run();
}

void UserApi::_dropTunnels(const ClosedRooms& closed) {
  for (int i = 0; i < closed.ids.count(); ++i) {
    if (m_tunnel.removeRoom) m_tunnel.removeRoom(closed.keys[i]);
    ServerLog::line(u"api", u"room " + String::valueOf(closed.ids[i]) + u" closed");
  }
}

int UserApi::_allocatePort(const String& key) {
  std::set<int> used;
  SqlStatement ports(m_db, "SELECT tunnel_port FROM rooms");
  while (ports.step()) used.insert(ports.int32(0));
  const int range = m_options.roomPortLast - m_options.roomPortFirst + 1;
  for (int i = 0; i < range; ++i) {
    const int offset = (m_portCursor + i) % range;
    const int port = m_options.roomPortFirst + offset;
    if (used.count(port)) continue;
    String error;
    if (m_tunnel.addRoom(key, port, &error)) {
      m_portCursor = (offset + 1) % range;
      return port;
    }
  }
  return -1;
}

long long UserApi::_newestMessageId() {
  SqlStatement newest(m_db, "SELECT COALESCE(MAX(id), 0) FROM messages");
  return newest.step() ? newest.int64(0) : 0;
}

void UserApi::sweep(long long now) {
  SqlStatement stale(m_db, "SELECT id FROM rooms WHERE host_seen < ? AND is_bot = 0");
  stale.bind(1, now - m_options.roomTimeoutSeconds);
  Array<long long> rooms;
  while (stale.step()) rooms.append(stale.int64(0));
  // One transaction per room: a room that cannot be closed now is tried again next time.
  for (long long roomId : rooms) _closeRoom(roomId);
  m_accounts->sweepSessions(now, m_options.sessionTimeoutSeconds);
  SqlStatement prune(m_db, "DELETE FROM messages WHERE id <= (SELECT MAX(id) FROM messages) - ?");
  prune.bind(1, KEPT_MESSAGES).run();
}

void UserApi::restoreRooms() {
  // Bot rooms have no port to serve.
  SqlStatement rooms(m_db, "SELECT id, tunnel_key, tunnel_port FROM rooms WHERE is_bot = 0");
  Array<long long> lost;
  const long long now = static_cast<long long>(time(nullptr));
  while (rooms.step()) {
    String error;
    if (!m_tunnel.addRoom || !m_tunnel.addRoom(rooms.text(1), rooms.int32(2), &error))
      lost.append(rooms.int64(0));
  }
  for (long long roomId : lost) {
    // Never served in this run: nothing to take back from the tunnel.
    ClosedRooms closed;
    SqlTransaction transaction(m_db);
    if (transaction.isOpen() && _deleteRoom(roomId, &closed) && transaction.commit())
      ServerLog::line(u"api", u"room " + String::valueOf(roomId) + u" closed: its port is gone");
  }
  // Hosts get the full grace period after a restart.
  SqlStatement seen(m_db, "UPDATE rooms SET host_seen = ?");
  seen.bind(1, now).run();
}

}  // namespace server
}  // namespace gt
