#pragma once
// Rooms and their players in the store: the hall's list, one room's record, seats, the host's
// state, and closing rooms. The methods that change several rows run inside the caller's
// SqlTransaction (joining the last seat, leaving every room); closeRoom() opens its own.
// Owned by the web API; used on its thread.

#include <set>

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class RoomStore {
 public:
  // Seats of a room, the host's included.
  static const int SMALL_ROOM = 5;
  static const int BIG_ROOM = 8;

  // Whether a row was there, for the reads that may fail.
  enum class Found { YES, NO, ERROR };

  // Rooms deleted by a change: their tunnels stop once the change is committed.
  struct ClosedRooms {
    core::Array<long long> ids;
    core::Array<core::String> keys;
    core::Array<long long> tunnelServers;
  };
  struct NewRoom {
    core::String caption;
    core::String pwd;
    long long gameVersion = 0;
    long long tunnelServer = 0;
    int capacity = SMALL_ROOM;
    long long hostUserId = -1;
    core::String key;
    int port = 0;
    long long now = 0;
  };
  struct Seats {
    int capacity = 0;
    int members = 0;
    core::String pwd;
  };
  struct Room {
    long long id = 0;
    core::String caption;
    int capacity = 0;
    bool hasPwd = false;
    long long gameVersion = 0;
    long long tunnelServer = 0;
    long long hostUserId = -1;
    core::String key;
    int port = 0;
    int ping = -1;
    long long createTime = 0;
  };
  struct HallFilter {
    long long gameVersion = -1;   // < 0: any
    long long tunnelServer = -1;  // < 0: any
    core::String caption;         // a part of the caption, any case; empty: any
    long long now = 0;            // for the tunnel servers' heartbeats
  };
  struct ServedRoom {
    long long id;
    core::String key;
    int port;
    long long tunnelServer;
  };

  explicit RoomStore(SqlDatabase* db) : m_db(db) {}

  // One page of the hall, newest first, and how many rooms match; false on a database failure.
  // A room served by a tunnel server of its own shows no delay and a host not playing while its
  // host's agent is not bound there or that tunnel server fell silent.
  bool briefs(const HallFilter& filter, int index, int limit, core::Array<core::Any>* out,
              int* total);
  // The room; its ping -1 when it is offline, as in briefs().
  Found room(long long roomId, long long now, Room* out);
  // The room's players in the order they came: the host's record and the guests'.
  bool players(long long roomId, core::Dictionary<core::Any>* host, core::Array<core::Any>* guests);
  Found seats(long long roomId, Seats* out);
  bool isMember(long long roomId, long long userId);
  // The room's host and tunnel key.
  Found host(long long roomId, long long* hostUserId, core::String* key);

  // A new room with its host seated; its id, or -1.
  long long insert(const NewRoom& room, long long chatMark);
  bool addGuest(long long roomId, long long userId, long long chatMark);
  // The public ports of every room.
  bool usedPorts(std::set<int>* out);
  // Sets the player's state; NO when the user is not in the room.
  Found setStatus(long long roomId, long long userId, int status);
  // The host's own report of the delay; ignored for a room of a tunnel server of its own, which
  // writes the delay it measures.
  bool setPing(long long roomId, int ping);
  // Takes a guest out; NO when the user is not in the room.
  Found removeGuest(long long roomId, long long userId);
  // Any word from a host keeps its rooms alive.
  bool touchHost(long long userId, long long now);

  // Deletes the room and its players inside the caller's transaction; false on a database
  // failure. A room that is not there is nothing to do.
  bool remove(long long roomId, ClosedRooms* closed);
  // Takes the user out of every room (deleting the rooms the user hosts) inside the caller's
  // transaction; false on a database failure.
  bool leaveAll(long long userId, ClosedRooms* closed);
  // Deletes the room in a transaction of its own; false on a database failure. Of two processes
  // closing the same room one finds it gone: only the one that deleted it lists it in closed.
  bool close(long long roomId, ClosedRooms* closed);

  // Rooms of real hosts not heard from since before.
  bool silentRooms(long long before, core::Array<long long>* out);
  // Every room a tunnel serves (bot rooms have no port).
  bool servedRooms(core::Array<ServedRoom>* out);
  // Gives every host a fresh grace period (after a restart).
  bool touchAllHosts(long long now);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
