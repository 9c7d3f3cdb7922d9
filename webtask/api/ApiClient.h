#pragma once
// The one gateway from the desktop client to the service's web user API: typed calls become
// form requests, replies become records, and the logged-in session travels with every action.
// Owned by Client; synchronous, used from one thread (the user-interface thread).

#include <functional>

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/http/URL.h"
#include "util/RawHttpClient.h"
#include "util/WebApiClient.h"
#include "util/WebClient.h"
#include "webtask/api/Broadcast.h"
#include "webtask/api/ChatMessage.h"
#include "webtask/api/GameMap.h"
#include "webtask/api/GameVersion.h"
#include "webtask/api/Room.h"
#include "webtask/api/RoomBrief.h"
#include "webtask/api/TunnelServer.h"
#include "webtask/api/User.h"

namespace webtask {

class ApiClient {
 public:
  // The client's own version, sent with "login".
  static const char16_t* const CLIENT_VERSION;
  // Idle connections to the service are kept this long for the next action.
  static constexpr int KEEP_ALIVE_MS = 120000;
  static constexpr int CALL_LIMIT_MS = 20000;
  static constexpr int PING_LIMIT_MS = 7000;
  // The service's answer when the session is unknown or expired.
  static constexpr int CODE_BAD_SESSION = 101;

  // Called with a false flag while a call waits (see RawHttpClient::abortCheck); setting the
  // flag ends the wait and the call fails. Owner thread.
  std::function<void(bool& abort)> abortCheck;

  explicit ApiClient(const gt::net::URL& endpoint);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;
  virtual ~ApiClient() = default;

  // Empty while logged out.
  const gt::core::String& sessionId() const { return m_sessionId; }
  // Continues a session another ApiClient opened (one connection per worker thread shares the
  // window's session this way); empty ends it here without telling the service.
  void setSessionId(const gt::core::String& sessionId) { m_sessionId = sessionId; }
  // The "code" and "msg" of the last reply (-1 and a transport text when there was none).
  int errorCode() const { return m_api.errorCode(); }
  const gt::core::String& errorMessage() const { return m_api.errorMessage(); }
  const gt::net::URL& endpoint() const { return m_api.endpoint(); }
  // Later actions go to endpoint (the session stays; a different service will refuse it).
  void setEndpoint(const gt::net::URL& endpoint) { m_api.setEndpoint(endpoint); }
  // Why the last action failed before the service's answer could be used: the transport, an
  // HTTP status, or BadReply (not the API's JSON, or a successful reply without the expected
  // record). None when the service answered, including with a refusal of its own ("code").
  gt::util::HttpFailure failure() const { return m_failure; }
  // The status line of the last answer (-1 and empty without one).
  int httpStatus() const { return m_web.lastResponse().statusCode; }
  const gt::core::String& httpReason() const { return m_web.lastResponse().reason; }

  // Every action blocks for at most its time limit and returns whether the service answered
  // with success and the reply had the expected shape. Outputs are left alone on failure;
  // outputs that may be null say so.

  // Round trip in milliseconds, -1 on failure.
  int ping();
  // newVersion and url (both may be null) receive the service's newest client version and its
  // address whatever the outcome; the session is replaced only on success.
  bool login(const gt::core::String& name, const gt::core::String& pwd,
             gt::core::String* newVersion, gt::core::String* url);
  // Sends nothing while logged out; the session is cleared whatever the answer.
  bool logout();
  bool signin();
  bool queryCurrentUser(User* user);
  bool modifyCurrentUserNick(const gt::core::String& nick);
  bool loadBroadcasts(gt::core::Array<Broadcast>* broadcasts);
  bool enumGameVersions(gt::core::Array<GameVersion>* versions);
  bool enumTunnelServers(gt::core::Array<TunnelServer>* servers);
  // total may be null.
  bool enumRoomBriefs(long long gameVersionId, long long tunnelServerId,
                      const gt::core::String& caption, int index, int limit,
                      gt::core::Array<RoomBrief>* rooms, int* total = nullptr);
  bool createRoom(long long gameVersionId, const gt::core::String& caption,
                  const gt::core::String& pwd, long long tunnelServerId, bool useRoomCapacityCard,
                  long long* roomId);
  bool joinRoom(long long roomId, const gt::core::String& pwd, bool useRoomJoinCard);
  bool queryRoom(long long roomId, Room* room);
  bool updateRoom(long long roomId, int status, int ping);
  bool exitRoom(long long roomId);
  bool removeRoom(long long roomId);
  // type is ChatMessage::TYPE_GLOBAL or ChatMessage::TYPE_ROOM.
  bool sendChatMessage(int type, long long roomId, const gt::core::String& content);
  // The next message after lastChatMessageId that the user may see; fails when there is none.
  bool recvChatMessage(long long lastChatMessageId, long long roomId, ChatMessage* message);
  bool enumGameMapTypes(gt::core::Array<gt::core::String>* types);
  // total may be null.
  bool enumGameMaps(const gt::core::String& type, int index, int limit,
                    gt::core::Array<GameMap>* maps, int* total = nullptr);

 private:
  using Request = gt::core::Dictionary<gt::core::String>;
  using Reply = gt::core::Dictionary<gt::core::Any>;

  // A request with "do" and, where the action carries it, the session.
  Request _request(const char16_t* action, bool withSession) const;
  bool _call(const Request& request, Reply* reply, int timeoutMs);
  // One call whose reply carries a dictionary under key; false when it does not.
  bool _callForRecord(const Request& request, const char16_t* key, Reply* record);
  // One call whose reply carries an array under key; false when it does not.
  bool _callForList(const Request& request, const char16_t* key, Reply* reply,
                    gt::core::Array<gt::core::Any>* list);
  void _forwardAbort(bool& abort);

  gt::core::String m_sessionId;
  gt::util::HttpFailure m_failure = gt::util::HttpFailure::None;
  gt::util::RawHttpClient m_raw;
  gt::util::WebClient m_web;
  gt::util::WebApiClient m_api;
};

}  // namespace webtask
