#pragma once
// One chat message ("recv_chat_message"): global (shown floating to everybody) or of one room.
// Value record, filled by ApiClient.

#include "core/lang/DateTime.h"
#include "core/lang/String.h"

namespace webtask {

struct ChatMessage {
  static constexpr int TYPE_GLOBAL = 0;
  static constexpr int TYPE_ROOM = 1;

  long long id = -1;
  int type = TYPE_GLOBAL;
  long long room_id = -1;
  gt::core::String sender_nick;
  gt::core::String content;
  gt::core::DateTime create_time;
};

}  // namespace webtask
