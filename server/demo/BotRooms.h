#pragma once
// Rooms of made-up players for a demonstration hall: full rooms, rooms with a password, rooms
// whose host plays, enough of them for several pages. Nobody hosts them, so the sweep of silent
// hosts leaves them alone and the tunnel serves no port for them (their public port is 0).
// Made by the "bot-rooms" operator command, possibly beside a running server.

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class BotRooms {
 public:
  static const int MAX_COUNT = 200;
  // The passwords of the locked bot rooms.
  static const char16_t* const PASSWORD;

  struct Summary {
    int removed = 0;
    int rooms = 0;
    int full = 0;
    int locked = 0;
    int playing = 0;
  };

  explicit BotRooms(SqlDatabase* db) : m_db(db) {}

  // Replaces every bot room with count new ones (0 only removes them), in one transaction. The
  // rooms take turns over the given game versions and tunnel servers (neither may be empty).
  // False with the reason; nothing changes then.
  bool replace(int count, const core::Array<long long>& gameVersions,
               const core::Array<long long>& tunnelServers, long long now, Summary* summary,
               core::String* error);

 private:
  // The id of the n-th bot account, made when missing; -1 on a failure.
  long long _botUser(int n);

  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
