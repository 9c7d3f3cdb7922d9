#pragma once
// What the service's operator publishes to every user through the database: announcements
// (shown in the client's announcement line before those of the catalogue) and global chat
// messages from a system sender. Written by the operator commands, read by the web API on each
// request, so a running server shows them at once. Used on the database's thread.

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class Bulletins {
 public:
  static const int MAX_TITLE = 64;
  static const int MAX_URL = 512;
  // The sender of global messages that the service itself sends.
  static const char16_t* const SYSTEM_NICK;

  explicit Bulletins(SqlDatabase* db) : m_db(db) {}

  // Empty when the text is fine, else the reason. A colour is "#RGB", "#RRGGBB", "#AARRGGBB"
  // or a colour name of letters; a link is empty or an http:// or https:// address.
  static core::String checkTitle(const core::String& title);
  static core::String checkColor(const core::String& color);
  static core::String checkUrl(const core::String& url);
  // A chat text as the API accepts it (line breaks removed, trimmed, 1 to ChatStore::MAX_CHAT
  // characters, no control characters); empty when it cannot be sent.
  static core::String chatText(const core::String& content);

  // The new announcement's id, or -1 with the reason.
  long long publish(const core::String& title, const core::String& color, const core::String& url,
                    long long now, core::String* error);
  // Removes every published announcement; their number, or -1 on a database failure.
  int clear();
  // The published announcements, newest first, as "broadcasts" records; false on a failure.
  bool published(core::Array<core::Any>* out);

  // The new global message's id, or -1 with the reason.
  long long say(const core::String& nick, const core::String& content, long long now,
                core::String* error);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
