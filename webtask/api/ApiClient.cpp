/*
 * Turns each typed service action into a form request with a "do" field and, for session actions,
 * the session id. It sends the request through a WebApiClient that rides on a WebClient and a
 * RawHttpClient, and converts the reply dictionaries into the webtask record types. Every action
 * goes through _call, which sets both time limits, copies the transport failure and drops the
 * session on CODE_BAD_SESSION; _callForRecord and _callForList add a check of the reply's shape.
 * m_sessionId is filled by a successful login or by setSessionId, and emptied by logout or a
 * bad-session answer.
 */
#include "webtask/api/ApiClient.h"

#include "core/lang/Strings.h"
#include "core/util/Clock.h"

namespace webtask {

using gt::core::Any;
using gt::core::Array;
using gt::core::DateTime;
using gt::core::Dictionary;
using gt::core::String;
using gt::core::Strings;
using gt::net::URL;

const char16_t* const ApiClient::CLIENT_VERSION = u"0.0.1";

namespace {

using Record = Dictionary<Any>;

// Missing keys read as empty values, so every reader goes through these.
String text(const Record& r, const char16_t* key) {
  const Any* v = r.find(key);
  return v ? v->toString() : String();
}
int integer(const Record& r, const char16_t* key) {
  const Any* v = r.find(key);
  return v ? v->toInt() : 0;
}
// Identifiers are read as 64-bit values, and a missing key gives 0.
long long identifier(const Record& r, const char16_t* key) {
  const Any* v = r.find(key);
  return v ? v->toLongLong() : 0;
}
bool flag(const Record& r, const char16_t* key) {
  const Any* v = r.find(key);
  return v ? v->toBool() : false;
}
DateTime timestamp(const Record& r, const char16_t* key) {
  // Timestamps arrive as integers and go straight to DateTime, so a missing key gives DateTime(0).
  return DateTime(identifier(r, key));
}
URL address(const Record& r, const char16_t* key) {
  return URL(text(r, key));
}
Array<String> items(const Record& r, const char16_t* key) {
  // The value is split at semicolons, so "a;b" yields two entries and a missing key yields none.
  return Strings(text(r, key), String(u";"));
}
const Record* dictionaryAt(const Record& r, const char16_t* key) {
  const Any* v = r.find(key);
  // The pointer refers into r, so it is valid only while r lives. A missing key, or a value that
  // is not a dictionary, gives null.
  return v && v->is<Record>() ? &v->as<Record>() : nullptr;
}

User toUser(const Record& r) {
  User u;
  u.id = identifier(r, u"id");
  u.name = text(r, u"name");
  u.nick = text(r, u"nick");
  u.coin = integer(r, u"coin");
  u.room_capacity_card = integer(r, u"room_capacity_card");
  u.room_join_card = integer(r, u"room_join_card");
  u.global_chat_card = integer(r, u"global_chat_card");
  u.nick_change_card = integer(r, u"nick_change_card");
  u.is_signed = flag(r, u"is_signed");
  u.create_time = timestamp(r, u"create_time");
  return u;
}

RoomBrief toRoomBrief(const Record& r) {
  RoomBrief b;
  b.id = identifier(r, u"id");
  b.caption = text(r, u"caption");
  b.capacity = integer(r, u"capacity");
  b.has_pwd = flag(r, u"has_pwd");
  b.game_version_id = identifier(r, u"game_version_id");
  b.guests = integer(r, u"guests");
  b.host_status = integer(r, u"host_status");
  b.ping = integer(r, u"ping");
  b.create_time = timestamp(r, u"create_time");
  return b;
}

Player toPlayer(const Record& r) {
  Player p;
  p.id = identifier(r, u"id");
  p.room_id = identifier(r, u"room_id");
  p.user_id = identifier(r, u"user_id");
  p.name = text(r, u"name");
  p.nick = text(r, u"nick");
  p.status = integer(r, u"status");
  return p;
}

Room toRoom(const Record& r) {
  Room room;
  room.id = identifier(r, u"id");
  room.game_version_id = identifier(r, u"game_version_id");
  room.caption = text(r, u"caption");
  room.capacity = integer(r, u"capacity");
  room.has_pwd = flag(r, u"has_pwd");
  // Without a dictionary under "host", the room keeps a default-constructed host.
  if (const Record* host = dictionaryAt(r, u"host")) room.host = toPlayer(*host);
  const Any* guests = r.find(u"guests");
  // Guests that are not dictionaries are dropped, and a missing or non-array "guests" leaves the
  // list empty.
  if (guests && guests->is<Array<Any>>()) {
    for (const Any& guest : guests->as<Array<Any>>())
      if (guest.is<Record>()) room.guests.append(toPlayer(guest.as<Record>()));
  }
  room.create_time = timestamp(r, u"create_time");
  room.tunnel_server_id = identifier(r, u"tunnel_server_id");
  room.tunnel_protocol = text(r, u"tunnel_protocol");
  room.tunnel_domain = text(r, u"tunnel_domain");
  room.tunnel_bind_port = integer(r, u"tunnel_bind_port");
  room.tunnel_key = text(r, u"tunnel_key");
  room.tunnel_connect_port = integer(r, u"tunnel_connect_port");
  room.ping = integer(r, u"ping");
  return room;
}

GameVersion toGameVersion(const Record& r) {
  GameVersion v;
  v.id = identifier(r, u"id");
  v.is_active = flag(r, u"is_active");
  v.number = text(r, u"number");
  v.caption = text(r, u"caption");
  v.download_url = address(r, u"download_url");
  v.upgrade_url = address(r, u"upgrade_url");
  return v;
}

TunnelServer toTunnelServer(const Record& r) {
  TunnelServer s;
  s.id = identifier(r, u"id");
  s.is_active = flag(r, u"is_active");
  s.caption = text(r, u"caption");
  s.desc = text(r, u"desc");
  s.level = integer(r, u"level");
  s.level_desc = text(r, u"level_desc");
  s.accept_types = items(r, u"accept_types");
  s.domain = text(r, u"domain");
  s.connect_port = integer(r, u"connect_port");
  return s;
}

GameMap toGameMap(const Record& r) {
  GameMap m;
  m.id = identifier(r, u"id");
  m.is_active = flag(r, u"is_active");
  m.type = text(r, u"type");
  m.version_numbers = items(r, u"version_numbers");
  m.caption = text(r, u"caption");
  m.downloads = integer(r, u"downloads");
  m.create_time = timestamp(r, u"create_time");
  m.download_url = address(r, u"download_url");
  m.img_main_url = address(r, u"img_main_url");
  m.desc_url = address(r, u"desc_url");
  return m;
}

Broadcast toBroadcast(const Record& r) {
  Broadcast b;
  b.title = text(r, u"title");
  // Unlike the other records, the broadcast's url stays plain text instead of becoming a URL.
  b.url = text(r, u"url");
  b.color = text(r, u"color");
  return b;
}

ChatMessage toChatMessage(const Record& r) {
  ChatMessage c;
  c.id = identifier(r, u"id");
  c.type = integer(r, u"type");
  c.room_id = identifier(r, u"room_id");
  c.sender_nick = text(r, u"sender_nick");
  c.content = text(r, u"content");
  c.create_time = timestamp(r, u"create_time");
  return c;
}

// Elements that are not dictionaries are skipped; the rest become records in order.
template <class T>
void appendRecords(const Array<Any>& list, T (*convert)(const Record&), Array<T>* out) {
  // A null output skips the conversion. Otherwise the earlier contents are cleared, so the array
  // holds only this reply's records.
  if (!out) return;
  out->clear();
  for (const Any& element : list)
    if (element.is<Record>()) out->append(convert(element.as<Record>()));
}

// Numbers travel as decimal text because every request field is a string.
String number(long long value) {
  return String::valueOf(value);
}

}  // namespace

// The members are built in declaration order, m_raw then m_web then m_api, and each takes the
// address of the one before it, so that order must not change.
ApiClient::ApiClient(const URL& endpoint)
    : m_raw(KEEP_ALIVE_MS), m_web(&m_raw), m_api(&m_web, endpoint) {
  // The lambda reads abortCheck at call time, so a handler set after construction still takes
  // effect; with no handler set, the flag stays as it was given.
  m_raw.abortCheck = [this](bool& abort) { _forwardAbort(abort); };
}

void ApiClient::_forwardAbort(bool& abort) {
  if (abortCheck) abortCheck(abort);
}

ApiClient::Request ApiClient::_request(const char16_t* action, bool withSession) const {
  Request request;
  request.set(u"do", String(action));
  // session_id carries m_sessionId as it stands, which is empty while logged out.
  if (withSession) request.set(u"session_id", m_sessionId);
  return request;
}

bool ApiClient::_call(const Request& request, Reply* reply, int timeoutMs) {
  // Both limits get the same value, so a whole redirect chain shares the single budget of
  // timeoutMs.
  m_web.setRequestTimeout(timeoutMs);
  m_web.setTotalTimeout(timeoutMs);
  const bool ok = m_api.call(request, reply);
  // m_failure mirrors the transport result of this call and replaces the one left by any earlier
  // action.
  m_failure = m_api.failure();
  // An answer of CODE_BAD_SESSION drops the stored session, so sessionId() reads empty until the
  // next login or setSessionId.
  if (m_api.errorCode() == CODE_BAD_SESSION) m_sessionId.clear();
  return ok;
}

bool ApiClient::_callForRecord(const Request& request, const char16_t* key, Reply* record) {
  Reply reply;
  if (!_call(request, &reply, CALL_LIMIT_MS)) return false;
  // found points into the local reply, so the record is copied out before reply is destroyed on
  // return.
  const Record* found = dictionaryAt(reply, key);
  if (!found) {
    // The service answered with success but without the expected dictionary, and that counts as
    // BadReply.
    m_failure = gt::util::HttpFailure::BadReply;
    return false;
  }
  *record = *found;
  return true;
}

bool ApiClient::_callForList(const Request& request, const char16_t* key, Reply* reply,
                             Array<Any>* list) {
  if (!_call(request, reply, CALL_LIMIT_MS)) return false;
  Any* found = reply->find(key);
  if (!found || !found->is<Array<Any>>()) {
    m_failure = gt::util::HttpFailure::BadReply;
    return false;
  }
  // The array is swapped out of the reply rather than copied; the reply's entry keeps whatever
  // list held before.
  list->swap(found->as<Array<Any>>());
  return true;
}

int ApiClient::ping() {
  const long long start = gt::core::Clock::millis();
  // The measured time covers the whole call, including any redirects. A failed or aborted call
  // gives -1.
  if (!_call(_request(u"ping", false), nullptr, PING_LIMIT_MS)) return -1;
  return static_cast<int>(gt::core::Clock::millis() - start);
}

bool ApiClient::login(const String& name, const String& pwd, String* newVersion, String* url) {
  Request request = _request(u"login", false);
  request.set(u"name", name);
  request.set(u"pwd", pwd);
  request.set(u"version", String(CLIENT_VERSION));
  Reply reply;
  const bool ok = _call(request, &reply, CALL_LIMIT_MS);
  // These outputs are written even when the call failed; keys missing from the reply give empty
  // strings.
  if (newVersion) *newVersion = text(reply, u"new_version");
  if (url) *url = text(reply, u"url");
  // Only a successful login replaces the session; a failed one keeps the previous id.
  if (ok) m_sessionId = text(reply, u"session_id");
  return ok;
}

bool ApiClient::logout() {
  if (m_sessionId.isEmpty()) return false;
  // The session is cleared even when the service refused or could not be reached, so the client
  // counts as logged out afterwards.
  const bool ok = _call(_request(u"logout", true), nullptr, CALL_LIMIT_MS);
  m_sessionId.clear();
  return ok;
}

bool ApiClient::signin() {
  // Only the action and the session are sent, and the reply is not read.
  return _call(_request(u"signin", true), nullptr, CALL_LIMIT_MS);
}

bool ApiClient::queryCurrentUser(User* user) {
  Reply record;
  if (!_callForRecord(_request(u"query_current_user", true), u"user", &record)) return false;
  // A null user still makes the call and reports success.
  if (user) *user = toUser(record);
  return true;
}

bool ApiClient::modifyCurrentUserNick(const String& nick) {
  Request request = _request(u"modify_current_user_nick", true);
  request.set(u"nick", nick);
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::loadBroadcasts(Array<Broadcast>* broadcasts) {
  Reply reply;
  Array<Any> list;
  if (!_callForList(_request(u"load_broadcasts", true), u"broadcasts", &reply, &list)) return false;
  appendRecords(list, &toBroadcast, broadcasts);
  return true;
}

bool ApiClient::enumGameVersions(Array<GameVersion>* versions) {
  Reply reply;
  Array<Any> list;
  if (!_callForList(_request(u"enum_game_versions", true), u"game_versions", &reply, &list))
    return false;
  appendRecords(list, &toGameVersion, versions);
  return true;
}

bool ApiClient::enumTunnelServers(Array<TunnelServer>* servers) {
  Reply reply;
  Array<Any> list;
  if (!_callForList(_request(u"enum_tunnel_servers", true), u"tunnel_servers", &reply, &list))
    return false;
  appendRecords(list, &toTunnelServer, servers);
  return true;
}

bool ApiClient::enumRoomBriefs(long long gameVersionId, long long tunnelServerId,
                               const String& caption, int index, int limit, Array<RoomBrief>* rooms,
                               int* total) {
  Request request = _request(u"enum_room_briefs", true);
  request.set(u"game_version_id", number(gameVersionId));
  request.set(u"tunnel_server_id", number(tunnelServerId));
  request.set(u"caption", caption);
  request.set(u"index", number(index));
  request.set(u"limit", number(limit));
  Reply reply;
  Array<Any> list;
  if (!_callForList(request, u"room_briefs", &reply, &list)) return false;
  appendRecords(list, &toRoomBrief, rooms);
  // total is read from the top level of the reply, not from the list, and is 0 when absent.
  if (total) *total = integer(reply, u"total");
  return true;
}

bool ApiClient::createRoom(long long gameVersionId, const String& caption, const String& pwd,
                           long long tunnelServerId, bool useRoomCapacityCard, long long* roomId) {
  Request request = _request(u"create_room", true);
  request.set(u"game_version_id", number(gameVersionId));
  request.set(u"caption", caption);
  request.set(u"pwd", pwd);
  request.set(u"tunnel_server_id", number(tunnelServerId));
  request.set(u"use_room_capacity_card", String::fromBool(useRoomCapacityCard));
  Reply reply;
  if (!_call(request, &reply, CALL_LIMIT_MS)) return false;
  // A reply without room_id gives 0 while the call still reports success.
  if (roomId) *roomId = identifier(reply, u"room_id");
  return true;
}

bool ApiClient::joinRoom(long long roomId, const String& pwd, bool useRoomJoinCard) {
  Request request = _request(u"join_room", true);
  request.set(u"room_id", number(roomId));
  request.set(u"pwd", pwd);
  request.set(u"use_room_join_card", String::fromBool(useRoomJoinCard));
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::queryRoom(long long roomId, Room* room) {
  Request request = _request(u"query_room", true);
  request.set(u"room_id", number(roomId));
  Reply record;
  if (!_callForRecord(request, u"room", &record)) return false;
  if (room) *room = toRoom(record);
  return true;
}

bool ApiClient::updateRoom(long long roomId, int status, int ping) {
  Request request = _request(u"update_room", true);
  request.set(u"room_id", number(roomId));
  request.set(u"status", number(status));
  request.set(u"ping", number(ping));
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::exitRoom(long long roomId) {
  Request request = _request(u"exit_room", true);
  request.set(u"room_id", number(roomId));
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::removeRoom(long long roomId) {
  Request request = _request(u"remove_room", true);
  request.set(u"room_id", number(roomId));
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::sendChatMessage(int type, long long roomId, const String& content) {
  Request request = _request(u"send_chat_message", true);
  request.set(u"type", number(type));
  request.set(u"room_id", number(roomId));
  request.set(u"content", content);
  return _call(request, nullptr, CALL_LIMIT_MS);
}

bool ApiClient::recvChatMessage(long long lastChatMessageId, long long roomId,
                                ChatMessage* message) {
  Request request = _request(u"recv_chat_message", true);
  request.set(u"last_chat_message_id", number(lastChatMessageId));
  request.set(u"room_id", number(roomId));
  Reply record;
  if (!_callForRecord(request, u"chat_message", &record)) return false;
  if (message) *message = toChatMessage(record);
  return true;
}

bool ApiClient::enumGameMapTypes(Array<String>* types) {
  Reply reply;
  Array<Any> list;
  if (!_callForList(_request(u"enum_game_map_types", true), u"game_map_types", &reply, &list))
    return false;
  if (types) {
    types->clear();
    // Unlike appendRecords, this keeps every element whatever its type and converts it with
    // toString.
    for (const Any& element : list) types->append(element.toString());
  }
  return true;
}

bool ApiClient::enumGameMaps(const String& type, int index, int limit, Array<GameMap>* maps,
                             int* total) {
  Request request = _request(u"enum_game_maps", true);
  request.set(u"type", type);
  request.set(u"index", number(index));
  request.set(u"limit", number(limit));
  Reply reply;
  Array<Any> list;
  if (!_callForList(request, u"game_maps", &reply, &list)) return false;
  appendRecords(list, &toGameMap, maps);
  if (total) *total = integer(reply, u"total");
  return true;
}

}  // namespace webtask
