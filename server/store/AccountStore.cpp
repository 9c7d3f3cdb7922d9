/*
 * Keeps user accounts, login sessions, and per-user coin and card balances in the users and
 * sessions tables through prepared statements. The check functions return an empty string on
 * success or a user-facing message. A session is stored only as a digest of the token handed out,
 * and each lookup digests the presented token first. Balance changes are single conditional
 * UPDATEs, and changes() tells whether the condition held, so a spend, purchase or grant applies
 * in full or not at all.
 */
#include "server/store/AccountStore.h"

#include <time.h>

#include <string>

#include "server/base/FormText.h"
#include "server/store/PasswordHash.h"

namespace gt {
namespace server {

using core::Any;
using core::Dictionary;
using core::String;

// The columns are also the list findCard accepts; prices are in coins, charged per card by
// buyCards.
const AccountStore::Card AccountStore::CARDS[4] = {
    {u"room_capacity_card", u"扩房卡（创建8人大房间）", 20},
    {u"room_join_card", u"挤房卡（进入已满的房间）", 10},
    {u"global_chat_card", u"弹幕卡（发送全服弹幕）", 5},
    {u"nick_change_card", u"改名卡（修改昵称）", 30},
};

// Card columns are spliced into SQL text by spendCard and giveCard, so only names found here reach
// those statements.
const AccountStore::Card* AccountStore::findCard(const String& column) {
  for (const Card& card : CARDS) {
    if (column == card.column) return &card;
  }
  return nullptr;
}

String AccountStore::checkName(const String& name) {
  // Length counts UTF-16 units, and only ASCII letters, digits and underscore pass, so any
  // non-ASCII name fails.
  if (name.length() < 3 || name.length() > 20) return u"用户名需为3到20个字符";
  for (char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return u"用户名只能包含字母、数字和下划线";
  }
  return String();
}

String AccountStore::checkPassword(const String& password) {
  if (password.length() < 6 || password.length() > 64) return u"密码需为6到64个字符";
  return String();
}

String AccountStore::checkNick(const String& nick) {
  if (nick.isEmpty() || nick.length() > 16) return u"昵称需为1到16个字符";
  for (char16_t c : nick) {
    // Rejects C0 controls and DEL; every other character, non-ASCII included, is allowed.
    if (c < 0x20 || c == 0x7F) return u"昵称不能包含控制字符";
  }
  // Checks a trimmed copy, so a nick made only of spaces fails while the nick itself stays
  // unchanged.
  if (String(nick).trim().isEmpty()) return u"昵称不能为空白";
  return String();
}

String AccountStore::cleanNick(const String& nick) {
  return FormText::withoutDirectionMarks(nick).trim();
}

// Format checks run first and stop at the first failure; the name lookup runs only for well-formed
// input.
String AccountStore::checkNew(const String& name, const String& password, const String& nick) {
  String reason = checkName(name);
  if (reason.isEmpty()) reason = checkPassword(password);
  if (reason.isEmpty()) reason = checkNick(nick);
  if (!reason.isEmpty()) return reason;
  SqlStatement exists(m_db, "SELECT 1 FROM users WHERE name = ?");
  if (exists.bind(1, name).step()) return u"用户名已被使用";
  return String();
}

long long AccountStore::create(const String& name, const String& password, const String& rawNick,
                               String* error) {
  // Cleaning comes before the checks, so the length limit applies to the nick without direction
  // marks or surrounding spaces.
  const String nick = cleanNick(rawNick);
  const String reason = checkNew(name, password, nick);
  if (!reason.isEmpty()) {
    *error = reason;
    return -1;
  }
  return insert(name, nick, PasswordHash::hash(password), error);
}

long long AccountStore::insert(const String& name, const String& nick, const String& hash,
                               String* error) {
  // An empty hash means hashing failed, so no row is written.
  if (hash.isEmpty()) {
    *error = u"服务器无法保存密码";
    return -1;
  }
  SqlStatement insert(m_db,
                      "INSERT INTO users (name, nick, pwd_hash, coin, create_time) "
                      "VALUES (?, ?, ?, ?, ?)");
  if (!insert.bind(1, name)
           .bind(2, nick)
           .bind(3, hash)
           .bind(4, START_COINS)
           .bind(5, static_cast<long long>(time(nullptr)))
           .run()) {
    *error = u"用户名已被使用";
    return -1;
  }
  return m_db->lastInsertId();
}

// No matching row gives an empty hash and userId -1. failed, when given, tells a database error
// apart from an unknown name.
String AccountStore::storedHash(const String& name, long long* userId, bool* failed) {
  *userId = -1;
  if (failed) *failed = false;
  SqlStatement query(m_db, "SELECT id, pwd_hash FROM users WHERE name = ?");
  if (!query.bind(1, name).step()) {
    if (failed) *failed = query.failed();
    return String();
  }
  *userId = query.int64(0);
  return query.text(1);
}

void AccountStore::dropPlainSessions() {
  // A digest is 64 hex characters; the texts of older versions were 48.
  SqlStatement remove(m_db, "DELETE FROM sessions WHERE length(token) <> 64");
  remove.run();
}

String AccountStore::openSession(long long userId, long long chatMark, long long now) {
  // Only this plain token goes back to the caller; an empty result ends without creating a
  // session.
  const String token = PasswordHash::randomHex(24);
  if (token.isEmpty()) return String();
  SqlStatement insert(
      m_db, "INSERT INTO sessions (token, user_id, last_seen, chat_mark) VALUES (?, ?, ?, ?)");
  if (!insert.bind(1, PasswordHash::digest(token))
           .bind(2, userId)
           .bind(3, now)
           .bind(4, chatMark)
           .run())
    return String();
  return token;
}

bool AccountStore::useSession(const String& token, long long now, int timeoutSeconds,
                              long long* userId, long long* chatMark, bool* failed) {
  if (failed) *failed = false;
  // Empty tokens and tokens over 128 characters are rejected before any hashing or query.
  if (token.isEmpty() || token.length() > 128) return false;
  const String stored = PasswordHash::digest(token);
  SqlStatement query(m_db, "SELECT user_id, last_seen, chat_mark FROM sessions WHERE token = ?");
  if (!query.bind(1, stored).step()) {
    if (failed) *failed = query.failed();
    return false;
  }
  // A session expires when last_seen + timeout < now. For example, last seen 1000 with timeout 600
  // is still valid at 1600 and is deleted at 1601.
  if (query.int64(1) + timeoutSeconds < now) {
    closeSession(token);
    return false;
  }
  *userId = query.int64(0);
  *chatMark = query.int64(2);
  // Each successful use moves the expiry forward.
  SqlStatement touch(m_db, "UPDATE sessions SET last_seen = ? WHERE token = ?");
  touch.bind(1, now).bind(2, stored).run();
  return true;
}

void AccountStore::closeSession(const String& token) {
  SqlStatement remove(m_db, "DELETE FROM sessions WHERE token = ?");
  remove.bind(1, PasswordHash::digest(token)).run();
}

void AccountStore::sweepSessions(long long now, int timeoutSeconds) {
  SqlStatement remove(m_db, "DELETE FROM sessions WHERE last_seen < ?");
  // Uses the same boundary as useSession: rows with last_seen below now - timeout are removed.
  remove.bind(1, now - timeoutSeconds).run();
}

bool AccountStore::record(long long userId, const String& today, Dictionary<Any>* out) {
  SqlStatement query(m_db,
                     "SELECT id, name, nick, coin, room_capacity_card, room_join_card, "
                     "global_chat_card, nick_change_card, signin_day, create_time "
                     "FROM users WHERE id = ?");
  if (!query.bind(1, userId).step()) return false;
  out->clear();
  out->set(u"id", Any(query.int64(0)));
  out->set(u"name", Any(query.text(1)));
  out->set(u"nick", Any(query.text(2)));
  // Balances are 64-bit: the operator's "give" may raise them past 32 bits.
  out->set(u"coin", Any(query.int64(3)));
  out->set(u"room_capacity_card", Any(query.int64(4)));
  out->set(u"room_join_card", Any(query.int64(5)));
  out->set(u"global_chat_card", Any(query.int64(6)));
  out->set(u"nick_change_card", Any(query.int64(7)));
  // Compares the stored sign-in day text with the caller's today string.
  out->set(u"is_signed", Any(query.text(8) == today));
  out->set(u"create_time", Any(query.int64(9)));
  return true;
}

String AccountStore::nick(long long userId) {
  SqlStatement query(m_db, "SELECT nick FROM users WHERE id = ?");
  return query.bind(1, userId).step() ? query.text(0) : String();
}

bool AccountStore::spendCard(long long userId, const String& column) {
  if (!findCard(column)) return false;
  const std::string name = column.toStdString();
  const std::string sql =
      "UPDATE users SET " + name + " = " + name + " - 1 WHERE id = ? AND " + name + " > 0";
  SqlStatement update(m_db, sql.c_str());
  // The > 0 condition together with changes() == 1 gives false for both an unknown user and an
  // empty stock.
  return update.bind(1, userId).run() && m_db->changes() == 1;
}

void AccountStore::giveCard(long long userId, const String& column, int count) {
  if (!findCard(column)) return;
  const std::string name = column.toStdString();
  const std::string sql = "UPDATE users SET " + name + " = " + name + " + ? WHERE id = ?";
  SqlStatement update(m_db, sql.c_str());
  update.bind(1, count).bind(2, userId).run();
}

bool AccountStore::buyCards(long long userId, const Card& card, int count) {
  if (count < 1 || count > 99) return false;
  const std::string name = String(card.column).toStdString();
  const std::string sql = "UPDATE users SET coin = coin - ?, " + name + " = " + name +
                          " + ? WHERE id = ? AND coin >= ?";
  // Cost is computed in 64 bits, and the coin >= cost condition makes the purchase all or nothing.
  // For example, price 20 and count 3 need 60 coins; with 59 coins no row changes and the result
  // is false.
  const long long cost = static_cast<long long>(card.price) * count;
  SqlStatement update(m_db, sql.c_str());
  return update.bind(1, cost).bind(2, count).bind(3, userId).bind(4, cost).run() &&
         m_db->changes() == 1;
}

bool AccountStore::signIn(long long userId, const String& day, int reward) {
  SqlStatement update(m_db,
                      "UPDATE users SET coin = coin + ?, signin_day = ? "
                      "WHERE id = ? AND signin_day <> ?");
  // Once today's day is stored, a second sign-in that day changes no row and returns false.
  return update.bind(1, reward).bind(2, day).bind(3, userId).bind(4, day).run() &&
         m_db->changes() == 1;
}

// Coins and the four card deltas bind to ?1 through ?5 and the name to ?6. Deltas may be negative,
// and the WHERE clause refuses any change that would leave a column below zero. For example, -50
// coins on a balance of 30 fails coin + ?1 >= 0. When no row changes, a second query separates a
// missing account from a refused change.
bool AccountStore::grant(const String& name, long long coins, const long long cards[4],
                         String* error) {
  std::string set = "coin = coin + ?1";
  std::string enough = "coin + ?1 >= 0";
  for (int i = 0; i < 4; ++i) {
    const std::string column = String(CARDS[i].column).toStdString();
    const std::string value = "?" + std::to_string(i + 2);
    set += ", " + column + " = " + column + " + " + value;
    enough += " AND " + column + " + " + value + " >= 0";
  }
  SqlStatement update(m_db, ("UPDATE users SET " + set + " WHERE name = ?6 AND " + enough).c_str());
  update.bind(1, coins);
  for (int i = 0; i < 4; ++i) update.bind(i + 2, cards[i]);
  if (!update.bind(6, name).run()) {
    *error = u"the database refused the change";
    return false;
  }
  if (m_db->changes() == 1) return true;
  SqlStatement exists(m_db, "SELECT 1 FROM users WHERE name = ?");
  *error = exists.bind(1, name).step() ? String(u"that would leave a count below zero")
                                       : String(u"no such account");
  return false;
}

bool AccountStore::changeNick(long long userId, const String& nick) {
  SqlStatement update(m_db,
                      "UPDATE users SET nick = ?, nick_change_card = nick_change_card - 1 "
                      "WHERE id = ? AND nick_change_card > 0");
  // The rename and the card spend happen in one statement, so with no card left the nick stays
  // unchanged and the result is false.
  return update.bind(1, nick).bind(2, userId).run() && m_db->changes() == 1;
}

}  // namespace server
}  // namespace gt
