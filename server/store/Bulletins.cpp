/*
 * Checks and stores what the operator sends to every user: announcements and global chat messages
 * from a named sender. The check functions return a reason, where empty means fine. publish runs
 * the title, colour and link checks in that order and reports only the first failure before
 * inserting. say cleans the text with chatText, checks the sender, and then writes through
 * ChatStore inside a transaction.
 */
#include "server/store/Bulletins.h"

#include "core/lang/Dictionary.h"
#include "server/base/FormText.h"
#include "server/store/ChatStore.h"
#include "server/store/SqlTransaction.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

const char16_t* const Bulletins::SYSTEM_NICK = u"系统";

namespace {

// Only C0 controls and DEL count here; other characters, such as U+0085, pass.
bool hasControl(const String& text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

String Bulletins::checkTitle(const String& title) {
  // Emptiness is judged on a trimmed copy, but the length limit applies to the title as given: 64
  // spaces plus one letter is 65 characters and is refused.
  if (String(title).trim().isEmpty() || title.length() > MAX_TITLE || hasControl(title))
    return u"the title needs 1 to " + String::valueOf(MAX_TITLE) +
           u" characters without control characters";
  return String();
}

String Bulletins::checkColor(const String& color) {
  bool ok = false;
  if (color.startsWith(u"#")) {
    // Digits are counted after the "#": "#FFF" has 3 and "#80FF0000" has 8, while "#FFFF" with 4
    // is refused before its digits are checked.
    const int digits = color.length() - 1;
    ok = digits == 3 || digits == 6 || digits == 8;
    for (int i = 1; ok && i < color.length(); ++i) ok = isHexDigit(color[i]);
  } else {
    // A name is 1 to 32 ASCII letters and is not looked up in any list, so any letters of that
    // length pass.
    ok = !color.isEmpty() && color.length() <= 32;
    for (char16_t c : color) ok = ok && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
  }
  return ok ? String() : u"the colour must be #RGB, #RRGGBB, #AARRGGBB or a colour name";
}

String Bulletins::checkUrl(const String& url) {
  // An announcement may have no link; every other link must pass all four checks.
  if (url.isEmpty()) return String();
  const bool web = url.startsWith(u"http://") || url.startsWith(u"https://");
  if (!web || url.length() > MAX_URL || hasControl(url) || url.contains(u' '))
    return u"the link must be an http:// or https:// address without spaces";
  return String();
}

String Bulletins::chatText(const String& content) {
  // Direction marks are removed first, then line breaks, then trimming, so the length and control
  // checks see the cleaned text. A text of only line breaks becomes empty and is refused.
  String text = FormText::withoutDirectionMarks(content);
  text.remove(u"\r").remove(u"\n").trim();
  if (text.isEmpty() || text.length() > ChatStore::MAX_CHAT || hasControl(text)) return String();
  return text;
}

long long Bulletins::publish(const String& title, const String& color, const String& url,
                             long long now, String* error) {
  String reason = checkTitle(title);
  if (reason.isEmpty()) reason = checkColor(color);
  if (reason.isEmpty()) reason = checkUrl(url);
  if (!reason.isEmpty()) {
    *error = reason;
    return -1;
  }
  SqlStatement insert(
      m_db, "INSERT INTO broadcasts (title, url, color, create_time) VALUES (?, ?, ?, ?)");
  if (!insert.bind(1, title).bind(2, url).bind(3, color).bind(4, now).run()) {
    *error = u"the database refused the announcement";
    return -1;
  }
  return m_db->lastInsertId();
}

int Bulletins::clear() {
  SqlStatement remove(m_db, "DELETE FROM broadcasts");
  // changes() gives the number of rows this DELETE removed.
  return remove.run() ? m_db->changes() : -1;
}

bool Bulletins::published(Array<Any>* out) {
  SqlStatement query(m_db, "SELECT title, url, color FROM broadcasts ORDER BY id DESC");
  // Records are appended to out, which is not cleared first. failed() separates a database error
  // from the end of the rows, and records read before an error stay in out.
  while (query.step()) {
    Dictionary<Any> record;
    record.set(u"title", Any(query.text(0)));
    record.set(u"url", Any(query.text(1)));
    record.set(u"color", Any(query.text(2)));
    out->append(Any(std::move(record)));
  }
  return !query.failed();
}

long long Bulletins::say(const String& nick, const String& content, long long now, String* error) {
  const String text = chatText(content);
  if (text.isEmpty()) {
    *error = u"the message needs 1 to " + String::valueOf(ChatStore::MAX_CHAT) +
             u" characters without control characters";
    return -1;
  }
  // The sender is limited to 16 characters: the trimmed form must not be empty, but the length
  // counts the nick as given.
  if (String(nick).trim().isEmpty() || nick.length() > 16 || hasControl(nick)) {
    *error = u"the sender needs 1 to 16 characters without control characters";
    return -1;
  }
  // Sender -1: no account, so no member's rules (cards, rooms) apply. The write lock keeps the
  // message ids in commit order.
  SqlTransaction transaction(m_db);
  // When the transaction does not open, no insert is attempted; a failed open, insert or commit
  // all end in the same message.
  const long long id =
      transaction.isOpen() ? ChatStore(m_db).insert(0, -1, -1, nick, text, now) : -1;
  if (id < 0 || !transaction.commit()) {
    *error = u"the database refused the message";
    return -1;
  }
  return id;
}

}  // namespace server
}  // namespace gt
