#pragma once
// A member of a room, host or guest, as part of a Room record. Value record, filled by
// ApiClient; -1 identifiers until filled.

#include "core/lang/String.h"

namespace webtask {

struct Player {
  long long id = -1;
  long long room_id = -1;
  long long user_id = -1;
  gt::core::String name;
  gt::core::String nick;
  int status = 0;
};

}  // namespace webtask
