/*
 * Answers the client's form requests: handle picks an action from ACTIONS by the "do" field,
 * checks the session when the action needs one, and runs the matching member on a shared Call that
 * collects the reply. Before any action runs, the reply is preset to an internal error, so an
 * action that stops on a failed store call only has to return. Room changes run inside a SQL
 * transaction, and the in-process tunnel hooks and tunnel servers of their own are told only after
 * the commit. sweep closes silent rooms, expires sessions and prunes chat, and restoreRooms
 * registers stored rooms again with this process's tunnel after a restart.
 */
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

// State of one request: the copied form, the reply being built, the request time and the session's
// user and chat mark. It is held by a shared_ptr so a deferred action can keep it alive after
// handle returns.
struct UserApi::Call {
  const Dictionary<String> form;
  Dictionary<Any> reply;
  long long now = 0;
  // Stays -1 for actions that need no session, since useSession never fills it for them.
  long long userId = -1;
  // Id of the newest chat message when the session was opened; recvChat starts from it when the
  // client asks with -1.
  long long chatMark = 0;
  String session;
  net::IpAddress remote;
  // Set by an action that answers later through done.
  bool deferred = false;
  // Stored by handle so a deferred action can send the reply from its callback.
  UserApi::Done done;
  // Weak, so the Call does not own itself; an action that defers locks it into a strong reference
  // that its callback holds.
  std::weak_ptr<Call> self;

  explicit Call(const Dictionary<String>& f) : form(f) {}

  // Also overwrites the internal-error code that handle presets, so success must be set last.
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
  // Narrows through the long long overload: "3000000000" parses as a number but is above INT_MAX,
  // so it is refused with 400 just like malformed text.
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
  // Case-insensitive: "TRUE" or "1" gives true, "false", "0" or an empty value gives false, and
  // anything else such as "yes" answers 400.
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

  // Also used by compareVersions to read each dotted part.
  static bool parse(const String& text, long long* out) { return FormText::number(text, out); }
};

// The message of the internal-error reply that handle presets before every action.
const char16_t* const UserApi::UNAVAILABLE_TEXT = u"服务暂时不可用，请稍后再试";

// Each entry gives the "do" name, whether a valid session_id is required, and the member that
// serves it; only ping and login work without a session.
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

// Catches only C0 controls and DEL; other characters pass. Used to refuse captions and room
// passwords.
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
  // With 6 items, index 4 and limit 10 this copies items 4 and 5; an index at or past the end
  // copies nothing.
  for (int i = index; i < all.count() && i < index + limit; ++i) out->append(all[i]);
}

}  // namespace

// The room, chat and tunnel stores share the database handle; room password guesses are limited
// per user with the configured count.
UserApi::UserApi(SqlDatabase* db, AccountStore* accounts, PasswordChecks* passwords,
                 const ApiCatalogue* catalogue, const ApiOptions& options, TunnelHooks tunnel)
    : m_db(db),
      m_accounts(accounts),
      m_passwords(passwords),
      m_catalogue(catalogue),
      m_options(options),
      m_tunnel(std::move(tunnel)),
      m_rooms(db),
      m_chat(db),
      m_tunnels(db),
      m_roomPasswords(options.roomPasswordPerUser) {}

// Compares dotted versions part by part as numbers, with a missing part taken as 0: "1.10" against
// "1.9" gives 1 because 10 > 9, and "1.0" against "1" gives 0.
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
  // Seconds since the epoch; every expiry and date in the actions is taken from this value.
  call.now = static_cast<long long>(time(nullptr));
  call.remote = remote;
  const String name = form.get(u"do");
  const Action* action = nullptr;
  // The scan does not stop at a match, so if two entries shared a name the later one would be
  // used.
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
    bool failed = false;
    // On success this fills userId and chatMark; failed separates a store error from a missing or
    // expired session.
    if (!m_accounts->useSession(call.session, call.now, m_options.sessionTimeoutSeconds,
                                &call.userId, &call.chatMark, &failed)) {
      // A store that cannot answer does not end anybody's session.
      if (failed) {
        call.fail(CODE_INTERNAL, UNAVAILABLE_TEXT);
      } else {
        call.fail(CODE_SESSION, u"登录已失效，请重新登录");
      }
      done(call.reply);
      return;
    }
    // Any word from a host keeps its rooms alive.
    m_rooms.touchHost(call.userId, call.now);
  }
  // What an action that stops on a database failure answers.
  call.fail(CODE_INTERNAL, UNAVAILABLE_TEXT);
  // Saved before the handler runs, so an action that defers can answer later through the Call it
  // keeps alive.
  call.done = done;
  call.self = shared;
  (this->*(action->handler))(call);
  // A deferred action answers exactly once from its own callback, so handle must not answer too.
  if (!call.deferred) done(call.reply);
}

void UserApi::_ping(Call& call) {
  call.ok(u"pong");
}

// new_version is the higher of the catalogue's client version and the configured minimum: with
// "1.2" in the catalogue and "1.3" required, the client is told "1.3".
void UserApi::_login(Call& call) {
  String newest = m_catalogue->clientVersion();
  if (!m_options.minClientVersion.isEmpty() &&
      compareVersions(newest, m_options.minClientVersion) < 0)
    newest = m_options.minClientVersion;
  call.reply.set(u"new_version", Any(newest));
  // The client opens any "url" of a login reply in the browser, and shows any "msg" of a
  // successful one in a box: both are sent only when there is something to show.
  const String version = call.text(u"version");
  // A client older than the minimum gets the download url, when one is set, and code
  // CODE_OLD_CLIENT; no password is checked then.
  if (!m_options.minClientVersion.isEmpty() &&
      compareVersions(version, m_options.minClientVersion) < 0) {
    if (!m_catalogue->clientUrl().isEmpty()) call.reply.set(u"url", Any(m_catalogue->clientUrl()));
    call.fail(CODE_OLD_CLIENT,
              u"客户端版本过低（" + version + u"），请更新到 " + newest + u" 或更高版本");
    return;
  }
  // The password check finishes later; the lambda holds pending so the Call outlives handle, and
  // it captures this, so the UserApi must outlive every pending check.
  call.deferred = true;
  const std::shared_ptr<Call> pending = call.self.lock();
  m_passwords->check(call.text(u"name"), call.text(u"pwd"), call.remote,
                     [this, pending](PasswordChecks::Result result, long long userId) {
                       _loggedIn(*pending, result, userId);
                       pending->done(pending->reply);
                     });
}

// Runs in the password check's callback; the time is read again because the check may have taken a
// while and the session opens at this moment.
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
  const long long chatMark = m_chat.newestId();
  // A negative mark or an empty session id means a store failure and leaves the preset internal
  // error as the reply.
  if (chatMark < 0) return;
  const String session = m_accounts->openSession(userId, chatMark, call.now);
  if (session.isEmpty()) return;
  call.reply.set(u"session_id", Any(session));
  if (!m_catalogue->loginNoticeUrl().isEmpty())
    call.reply.set(u"url", Any(m_catalogue->loginNoticeUrl()));
  // The login notice goes out as msg of the successful reply, which the client shows in a box when
  // it is not empty.
  call.ok(m_catalogue->loginNotice());
}

// The result of closeSession is not looked at; the reply is always success.
void UserApi::_logout(Call& call) {
  m_accounts->closeSession(call.session);
  call.ok(u"已退出登录");
}

// The day comes from the request time; a false result from signIn is reported to the user as
// already signed in today.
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
  // A missing record is answered as a session error so the client logs in again.
  if (!m_accounts->record(call.userId, core::DateTime(call.now).toDateString(), &user)) {
    call.fail(CODE_SESSION, u"账号不存在，请重新登录");
    return;
  }
  call.reply.set(u"user", Any(std::move(user)));
  call.ok();
}

void UserApi::_modifyNick(Call& call) {
  // The nick is cleaned first and checked after, so the check sees what would be stored; a false
  // from changeNick is reported as no rename card left.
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
  // A failed read returns with the preset internal error; the catalogue's broadcasts follow the
  // operator's.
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
  // -1 when this process has no tunnel hook; it marks servers of its own as inactive below.
  const int port = m_tunnel.controlPort ? m_tunnel.controlPort() : -1;
  for (const Any& item : m_catalogue->tunnelServers()) {
    Dictionary<Any> server = item.as<Dictionary<Any>>();
    TunnelStore::Registration registered;
    // A registration in the tunnel store takes precedence over the catalogue's own_tunnel flag;
    // own_tunnel is removed in both cases before the list goes to the client.
    if (m_tunnels.find(server.get(u"id").toLongLong(), &registered) == RoomStore::Found::YES) {
      // A tunnel server of its own: where it said it is, and offline when it fell silent.
      server.set(u"domain", Any(registered.host));
      server.set(u"connect_port", Any(registered.controlPort));
      server.remove(u"own_tunnel");
      if (!registered.isLive(call.now)) server.set(u"is_active", Any(false));
    } else if (ApiCatalogue::isOwnTunnel(server)) {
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
    // Maps without is_active count as active; total is counted over the matches before paging.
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
  // Clamped the same way page does, because the store receives index and limit directly.
  if (index < 0) index = 0;
  if (limit < 0) limit = 0;
  if (limit > 100) limit = 100;
  RoomStore::HallFilter filter;
  filter.gameVersion = gameVersion;
  filter.tunnelServer = tunnelServer;
  filter.caption = FormText::withoutDirectionMarks(call.text(u"caption")).trim();
  filter.now = call.now;
  Array<Any> briefs;
  int total = 0;
  if (!m_rooms.briefs(filter, index, limit, &briefs, &total)) return;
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
  TunnelStore::Registration registered;
  // A remote tunnel server is usable only when it is registered in the tunnel store and still live
  // at the request time.
  const bool remote = server &&
                      m_tunnels.find(tunnelServer, &registered) == RoomStore::Found::YES &&
                      registered.isLive(call.now);
  // This process's tunnel is usable only for a catalogue server marked as its own and only while
  // the hooks exist and the control port is not negative.
  const bool own = server && ApiCatalogue::isOwnTunnel(*server) && m_tunnel.addRoom &&
                   m_tunnel.controlPort && m_tunnel.controlPort() >= 0;
  if (!server || (server->contains(u"is_active") && !server->get(u"is_active").toBool()) ||
      (!remote && !own)) {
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
  RoomStore::ClosedRooms closed;
  // Rooms the host leaves are closed in the store; their tunnels are dropped only after the
  // commit.
  if (!m_rooms.leaveAll(call.userId, &closed)) return;
  RoomStore::NewRoom room;
  room.caption = caption;
  room.pwd = pwd;
  room.gameVersion = gameVersion;
  room.tunnelServer = tunnelServer;
  room.capacity = useCard ? BIG_ROOM : SMALL_ROOM;
  room.hostUserId = call.userId;
  // Sixteen random hex digits; an empty key leads to port -1 and the no-free-port reply.
  room.key = PasswordHash::randomHex(16);
  // A tunnel server of its own learns the room from the store once it is committed; this
  // process's tunnel serves it at once.
  if (room.key.isEmpty()) {
    room.port = -1;
  } else if (remote) {
    // The cursor rises on every remote room, so successive rooms start their search for a free
    // port at different places.
    room.port = m_tunnels.freePort(registered, m_portCursor++);
  } else {
    // This registers the key with the local tunnel before the commit, which is why a failed insert
    // or commit removes it again.
    room.port = _allocatePort(room.key);
  }
  room.now = call.now;
  if (room.port < 0) {
    call.fail(CODE_FAILED, u"没有空闲的房间端口，请稍后再试");
    return;
  }
  const long long chatMark = m_chat.newestId();
  const long long roomId = chatMark < 0 ? -1 : m_rooms.insert(room, chatMark);
  if (roomId < 0 || !transaction.commit()) {
    if (!remote) m_tunnel.removeRoom(room.key);
    return;
  }
  // Wakes the remote tunnel server so it reads the new room from the store.
  if (remote) m_tunnels.notify(tunnelServer);
  _dropTunnels(closed);
  ServerLog::line(u"api",
                  u"room " + String::valueOf(roomId) + u" on port " + String::valueOf(room.port));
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
  RoomStore::Seats seats;
  // Found values other than YES and NO mean a store error and keep the preset internal error.
  const RoomStore::Found found = m_rooms.seats(roomId, &seats);
  if (found != RoomStore::Found::YES) {
    if (found == RoomStore::Found::NO) call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  // A member is answered with success at once, without a password check or a spent card.
  if (m_rooms.isMember(roomId, call.userId)) {
    call.ok(u"您已在此房间中");
    return;
  }
  if (!seats.pwd.isEmpty()) {
    // Guesses are counted per user and room, for example "42/7"; the limit is checked before the
    // password is compared, and only wrong answers are recorded.
    const String guessKey = String::valueOf(call.userId) + u"/" + String::valueOf(roomId);
    if (!m_roomPasswords.allowed(guessKey)) {
      ServerLog::refusal(u"api", u"too many wrong room passwords", guessKey);
      call.fail(CODE_FAILED, u"房间密码错误次数过多，请稍后再试");
      return;
    }
    if (call.text(u"pwd") != seats.pwd) {
      m_roomPasswords.record(guessKey);
      call.fail(CODE_FAILED, u"房间密码错误");
      return;
    }
  }
  // A join card lets a user in beyond the capacity; without one a full room is refused with
  // CODE_ROOM_FULL.
  if (seats.members >= seats.capacity) {
    if (!useCard) {
      call.fail(CODE_ROOM_FULL, u"房间已满");
      return;
    }
    if (!m_accounts->spendCard(call.userId, u"room_join_card")) {
      call.fail(CODE_ROOM_FULL, u"房间已满，您的挤房卡不足");
      return;
    }
  }
  RoomStore::ClosedRooms closed;
  // Joining leaves every other room first; rooms that this closes lose their tunnels after the
  // commit.
  if (!m_rooms.leaveAll(call.userId, &closed)) return;
  const long long chatMark = m_chat.newestId();
  if (chatMark < 0 || !m_rooms.addGuest(roomId, call.userId, chatMark)) return;
  if (!transaction.commit()) return;
  _dropTunnels(closed);
  call.ok(u"已加入房间");
}

void UserApi::_queryRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  RoomStore::Room room;
  const RoomStore::Found found = m_rooms.room(roomId, call.now, &room);
  if (found != RoomStore::Found::YES) {
    if (found == RoomStore::Found::NO) call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
    return;
  }
  // Only members may see the room's details.
  if (!m_rooms.isMember(roomId, call.userId)) {
    call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  Dictionary<Any> record;
  record.set(u"id", Any(room.id));
  record.set(u"caption", Any(room.caption));
  record.set(u"capacity", Any(room.capacity));
  record.set(u"has_pwd", Any(room.hasPwd));
  record.set(u"game_version_id", Any(room.gameVersion));
  record.set(u"tunnel_server_id", Any(room.tunnelServer));
  record.set(u"tunnel_protocol", Any(u"TCP"));
  const Dictionary<Any>* server = m_catalogue->findTunnelServer(room.tunnelServer);
  TunnelStore::Registration registered;
  // A registered tunnel server gives its own host and port; otherwise the catalogue domain, or
  // publicHost when the server is not in the catalogue, with this process's control port.
  if (m_tunnels.find(room.tunnelServer, &registered) == RoomStore::Found::YES) {
    record.set(u"tunnel_domain", Any(registered.host));
    record.set(u"tunnel_connect_port", Any(registered.controlPort));
  } else {
    record.set(u"tunnel_domain",
               Any(server ? _ownTunnelDomain(*server) : String(m_options.publicHost)));
    record.set(u"tunnel_connect_port", Any(m_tunnel.controlPort ? m_tunnel.controlPort() : -1));
  }
  record.set(u"tunnel_bind_port", Any(room.port));
  // The key lets an agent take the room over: only its host gets it.
  record.set(u"tunnel_key", Any(room.hostUserId == call.userId ? room.key : String()));
  record.set(u"ping", Any(room.ping));
  record.set(u"create_time", Any(room.createTime));
  Dictionary<Any> host;
  Array<Any> guests;
  // The host entry is left out of the reply when the store returns none.
  if (!m_rooms.players(roomId, &host, &guests)) return;
  if (!host.isEmpty()) record.set(u"host", Any(std::move(host)));
  record.set(u"guests", Any(std::move(guests)));
  call.reply.set(u"room", Any(std::move(record)));
  call.ok();
}

// Every member may set its own status; only the host's ping is written to the room.
void UserApi::_updateRoom(Call& call) {
  long long roomId = 0;
  int status = 0, ping = 0;
  if (!call.number(u"room_id", &roomId) || !call.number(u"status", &status) ||
      !call.number(u"ping", &ping))
    return;
  long long hostUserId = -1;
  if (!_roomHost(call, roomId, &hostUserId)) return;
  const RoomStore::Found player = m_rooms.setStatus(roomId, call.userId, status);
  if (player != RoomStore::Found::YES) {
    if (player == RoomStore::Found::NO) call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  if (hostUserId == call.userId && !m_rooms.setPing(roomId, ping)) return;
  call.ok();
}

void UserApi::_exitRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  long long hostUserId = -1;
  if (!_roomHost(call, roomId, &hostUserId)) return;
  // When the host leaves, the whole room is closed rather than the host removed.
  if (hostUserId == call.userId) {
    // A room lives only as long as its host is in it.
    if (!_closeRoom(roomId)) return;
    call.ok(u"已退出房间");
    return;
  }
  const RoomStore::Found guest = m_rooms.removeGuest(roomId, call.userId);
  if (guest != RoomStore::Found::YES) {
    if (guest == RoomStore::Found::NO) call.fail(CODE_FAILED, u"您不在此房间中");
    return;
  }
  call.ok(u"已退出房间");
}

void UserApi::_removeRoom(Call& call) {
  long long roomId = 0;
  if (!call.number(u"room_id", &roomId)) return;
  long long hostUserId = -1;
  if (!_roomHost(call, roomId, &hostUserId)) return;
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
  // chatText returns empty for content it does not accept, which is reported as the length rule.
  const String content = Bulletins::chatText(call.text(u"content"));
  if (content.isEmpty()) {
    call.fail(CODE_FAILED, u"消息需为1到" + String::valueOf(MAX_CHAT) + u"个字符");
    return;
  }
  if (type != 0 && type != 1) {
    call.fail(CODE_BAD_REQUEST, u"参数无效: type");
    return;
  }
  // The card and the message land together; the write lock keeps the ids in commit order.
  SqlTransaction transaction(m_db);
  if (!transaction.isOpen()) return;
  // Type 1 posts to a room the user has joined; type 0 is global, costs a card, and is stored with
  // room -1.
  if (type == 1) {
    if (!m_rooms.isMember(roomId, call.userId)) {
      call.fail(CODE_FAILED, u"房间未加入");
      return;
    }
  } else {
    if (!m_accounts->spendCard(call.userId, u"global_chat_card")) {
      call.fail(CODE_FAILED, u"弹幕卡不足，请先兑换");
      return;
    }
    roomId = -1;
  }
  if (m_chat.insert(type, roomId, call.userId, m_accounts->nick(call.userId), content, call.now) <
          0 ||
      !transaction.commit())
    return;
  call.ok(u"消息已发送");
}

// Answers one message per call: the next one after the given id that next returns for this user.
void UserApi::_recvChat(Call& call) {
  long long last = 0, roomId = 0;
  if (!call.number(u"last_chat_message_id", &last) || !call.number(u"room_id", &roomId)) return;
  // -1: from the session's login on, so a new login does not replay the history.
  const long long after = last < 0 ? call.chatMark : last;
  Dictionary<Any> message;
  const RoomStore::Found found = m_chat.next(after, call.userId, &message);
  if (found != RoomStore::Found::YES) {
    if (found == RoomStore::Found::NO) call.fail(CODE_FAILED, u"没有新消息");
    return;
  }
  call.reply.set(u"chat_message", Any(std::move(message)));
  call.ok();
}

// The room's key is read but not used here; a store error returns false and keeps the preset
// reply.
bool UserApi::_roomHost(Call& call, long long roomId, long long* hostUserId) {
  String key;
  const RoomStore::Found found = m_rooms.host(roomId, hostUserId, &key);
  if (found == RoomStore::Found::NO) call.fail(CODE_NOT_FOUND, u"房间不存在或已关闭");
  return found == RoomStore::Found::YES;
}

// An empty catalogue domain falls back to the configured public host.
String UserApi::_ownTunnelDomain(const Dictionary<Any>& server) const {
  const String domain = server.get(u"domain").toString();
  return domain.isEmpty() ? m_options.publicHost : domain;
}

// Returns false on a store failure, leaving the tunnels untouched.
bool UserApi::_closeRoom(long long roomId) {
  RoomStore::ClosedRooms closed;
  if (!m_rooms.close(roomId, &closed)) return false;
  _dropTunnels(closed);
  return true;
}

// ids, keys and tunnelServers are parallel arrays, one entry per closed room.
void UserApi::_dropTunnels(const RoomStore::ClosedRooms& closed) {
  std::set<long long> woken;
  for (int i = 0; i < closed.ids.count(); ++i) {
    // A key this process's tunnel does not serve is nothing to it; a tunnel server of its own
    // is woken once per change.
    if (m_tunnel.removeRoom) m_tunnel.removeRoom(closed.keys[i]);
    // The set makes each tunnel server be notified once, however many of its rooms closed.
    if (woken.insert(closed.tunnelServers[i]).second) m_tunnels.notify(closed.tunnelServers[i]);
    ServerLog::line(u"api", u"room " + String::valueOf(closed.ids[i]) + u" closed");
  }
}

// Scans the configured range from the cursor, wrapping round: with ports 20000 to 20009 and cursor
// 8 it tries 20008, 20009, 20000 and so on. Ports held in the store are skipped, a port the tunnel
// refuses moves on to the next one, and success moves the cursor past the port taken.
int UserApi::_allocatePort(const String& key) {
  std::set<int> used;
  if (!m_rooms.usedPorts(&used)) return -1;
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

void UserApi::sweep(long long now) {
  Array<long long> rooms;
  // Rooms whose hosts have been silent longer than the room timeout are closed.
  m_rooms.silentRooms(now - m_options.roomTimeoutSeconds, &rooms);
  // One transaction per room: a room that cannot be closed now is tried again next time.
  for (long long roomId : rooms) _closeRoom(roomId);
  m_accounts->sweepSessions(now, m_options.sessionTimeoutSeconds);
  // Keeps only the newest KEPT_MESSAGES chat messages.
  m_chat.prune(KEPT_MESSAGES);
}

void UserApi::restoreRooms() {
  // Without a tunnel of its own this process serves no room; tunnel servers of their own serve
  // theirs from the store.
  if (!m_tunnel.addRoom) return;
  Array<RoomStore::ServedRoom> rooms;
  m_rooms.servedRooms(&rooms);
  for (const RoomStore::ServedRoom& room : rooms) {
    TunnelStore::Registration registered;
    // Rooms of a registered tunnel server are skipped, and so are rooms whose lookup failed, since
    // find returned something other than NO.
    if (m_tunnels.find(room.tunnelServer, &registered) != RoomStore::Found::NO) continue;
    String error;
    // A room the local tunnel cannot take again, for example because its port is taken, is closed
    // in the store.
    if (m_tunnel.addRoom && m_tunnel.addRoom(room.key, room.port, &error)) continue;
    // Never served in this run: nothing to take back from the tunnel.
    RoomStore::ClosedRooms closed;
    if (m_rooms.close(room.id, &closed) && !closed.ids.isEmpty())
      ServerLog::line(u"api", u"room " + String::valueOf(room.id) + u" closed: its port is gone");
  }
  // Hosts get the full grace period after a restart.
  m_rooms.touchAllHosts(static_cast<long long>(time(nullptr)));
}

}  // namespace server
}  // namespace gt
