#pragma once
// Chat messages in the store: global ones (type 0) and room ones (type 1), numbered by a
// sequence in the order they are committed, so that a reader who saw message N never misses a
// smaller number later. A room message is seen by the room's current members, and only if sent
// after they came in. Used on the owner's thread.

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "server/store/RoomStore.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class ChatStore {
 public:
  static const int MAX_CHAT = 200;
  // Messages kept for polling; older ones are pruned.
  static const int KEPT_MESSAGES = 10000;

  explicit ChatStore(SqlDatabase* db) : m_db(db) {}

  // The newest message's id (0 when there is none); -1 on a database failure.
  long long newestId();
  // Stores a message inside the caller's transaction (whose write lock keeps the numbers in
  // commit order); its id, or -1.
  long long insert(int type, long long roomId, long long senderUserId, const core::String& nick,
                   const core::String& content, long long now);
  // The first message after id that userId may see.
  RoomStore::Found next(long long after, long long userId, core::Dictionary<core::Any>* out);
  // Deletes all but the newest kept messages.
  bool prune(int kept);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
