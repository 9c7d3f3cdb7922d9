#pragma once
// The actions of the web user API: each request form ("do" and its keys) becomes one JSON reply
// with "code" and "msg", reading and changing the accounts, sessions, rooms and chat of the
// database. Owned by the ApiServer; loop thread only.

#include <functional>

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/api/ApiOptions.h"
#include "server/api/PasswordChecks.h"
#include "server/base/AttemptLimit.h"
#include "server/store/AccountStore.h"
#include "server/store/ApiCatalogue.h"
#include "server/store/ChatStore.h"
#include "server/store/RoomStore.h"
#include "server/store/SqlDatabase.h"
#include "server/store/TunnelStore.h"

namespace gt {
namespace server {

class UserApi {
 public:
  // Reply codes besides 0 (success).
  static const int CODE_FAILED = 1;          // refused; "msg" says why
  static const int CODE_UNKNOWN_ACTION = 2;  // no such "do"
  static const int CODE_SESSION = 101;       // missing, unknown or expired session
  static const int CODE_OLD_CLIENT = 205;    // login from a client older than the minimum
  static const int CODE_BAD_REQUEST = 400;   // a key missing or not of its type
  static const int CODE_ROOM_FULL = 401;     // join_room on a full room without a card
  static const int CODE_NOT_FOUND = 404;     // the room does not exist (any more)
  static const int CODE_INTERNAL = 500;      // the database failed
  // The message of CODE_INTERNAL: the store is away for a moment, nothing was half-written.
  static const char16_t* const UNAVAILABLE_TEXT;

  static const int SIGNIN_REWARD = 10;
  static const int SMALL_ROOM = RoomStore::SMALL_ROOM;
  static const int BIG_ROOM = RoomStore::BIG_ROOM;
  static const int MAX_CAPTION = 32;
  static const int MAX_ROOM_PWD = 6;
  static const int MAX_CHAT = ChatStore::MAX_CHAT;
  static const int KEPT_MESSAGES = ChatStore::KEPT_MESSAGES;

  // What the API needs from the tunnel component of the same process.
  struct TunnelHooks {
    // Serves a room with this key on this public port; false with a message.
    std::function<bool(const core::String& key, int port, core::String* error)> addRoom;
    std::function<void(const core::String& key)> removeRoom;
    // The control port agents connect to; -1 without a tunnel.
    std::function<int()> controlPort;
  };

  using Done = std::function<void(const core::Dictionary<core::Any>& reply)>;

  UserApi(SqlDatabase* db, AccountStore* accounts, PasswordChecks* passwords,
          const ApiCatalogue* catalogue, const ApiOptions& options, TunnelHooks tunnel);

  // Answers one request form from remote through done, exactly once: at once, or later on the
  // loop thread for a login (its password is checked on a worker).
  void handle(const core::Dictionary<core::String>& form, const net::IpAddress& remote, Done done);
  // Keeps the room password guesses in shared (several API processes); null: in this process.
  void shareCounts(AttemptCounts* shared) { m_roomPasswords.share(shared, u"room-password"); }
  // Closes the rooms whose hosts fell silent, ends old sessions, prunes old messages.
  void sweep(long long now);
  // Serves the database's rooms again after a restart; rooms whose port is gone are closed.
  void restoreRooms();

  // Dotted version texts compared number by number ("0.0.10" > "0.0.9"; missing parts are 0).
  static int compareVersions(const core::String& a, const core::String& b);

 private:
  struct Call;
  using Handler = void (UserApi::*)(Call& call);
  struct Action {
    const char16_t* name;
    bool needsSession;
    Handler handler;
  };
  static const Action ACTIONS[];

  void _ping(Call& call);
  void _login(Call& call);
  void _loggedIn(Call& call, PasswordChecks::Result result, long long userId);
  void _logout(Call& call);
  void _signin(Call& call);
  void _queryCurrentUser(Call& call);
  void _modifyNick(Call& call);
  void _loadBroadcasts(Call& call);
  void _enumGameVersions(Call& call);
  void _enumTunnelServers(Call& call);
  void _enumGameMapTypes(Call& call);
  void _enumGameMaps(Call& call);
  void _enumRoomBriefs(Call& call);
  void _createRoom(Call& call);
  void _joinRoom(Call& call);
  void _queryRoom(Call& call);
  void _updateRoom(Call& call);
  void _exitRoom(Call& call);
  void _removeRoom(Call& call);
  void _sendChat(Call& call);
  void _recvChat(Call& call);

  // The room's host; false, with the reply set, when the room is not there or the database
  // failed.
  bool _roomHost(Call& call, long long roomId, long long* hostUserId);
  // The host name clients use for an entry of this process's own tunnel.
  core::String _ownTunnelDomain(const core::Dictionary<core::Any>& server) const;
  // Closes the room in a transaction of its own, then its tunnel; false on a database failure.
  bool _closeRoom(long long roomId);
  // Stops serving the rooms of a committed change.
  void _dropTunnels(const RoomStore::ClosedRooms& closed);
  // Serves key on a free port of the room range; -1 when none could be had.
  int _allocatePort(const core::String& key);

  SqlDatabase* m_db;
  AccountStore* m_accounts;
  PasswordChecks* m_passwords;
  const ApiCatalogue* m_catalogue;
  ApiOptions m_options;
  TunnelHooks m_tunnel;
  RoomStore m_rooms;
  ChatStore m_chat;
  TunnelStore m_tunnels;
  int m_portCursor = 0;
  // Wrong room passwords per user and room.
  AttemptLimit m_roomPasswords;
};

}  // namespace server
}  // namespace gt
