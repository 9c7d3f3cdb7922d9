#pragma once
// Accounts and their sessions in the web API's database: creation with hashed passwords,
// password checks, the account record the client reads, cards and coins. Owned by the
// ApiServer (or a subcommand); used on one thread.

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class AccountStore {
 public:
  // Coins a new account starts with.
  static const int START_COINS = 100;

  struct Card {
    const char16_t* column;  // the account member and database column
    const char16_t* title;   // shown on the buy page
    int price;               // in coins
  };
  // The four consumable cards, in the order of the buy page.
  static const Card CARDS[4];
  static const Card* findCard(const core::String& column);

  explicit AccountStore(SqlDatabase* db) : m_db(db) {}

  // Account names: 3 to 20 letters, digits or "_"; passwords 6 to 64 characters; nick names
  // 1 to 16 characters without control characters. Empty when fine, else the reason.
  static core::String checkName(const core::String& name);
  static core::String checkPassword(const core::String& password);
  static core::String checkNick(const core::String& nick);

  // A nick as users typed it, ready for checkNick: direction marks removed, trimmed.
  static core::String cleanNick(const core::String& nick);
  // Empty when name, password and nick make a new account (the name not taken), else the reason.
  core::String checkNew(const core::String& name, const core::String& password,
                        const core::String& nick);

  // The new account's id, or -1 with the reason (a taken name, a bad value).
  long long create(const core::String& name, const core::String& password, const core::String& nick,
                   core::String* error);
  // create() with the password already hashed (PasswordHash::hash): the new account's id, or -1
  // with the reason.
  long long insert(const core::String& name, const core::String& nick, const core::String& hash,
                   core::String* error);
  // The stored password form of the named account and its id; empty and -1 when there is none.
  // failed, when given, tells a database that could not answer.
  core::String storedHash(const core::String& name, long long* userId, bool* failed = nullptr);

  // Sessions are stored as digests of their texts: the database alone does not let anybody in.
  // Drops the rows of older versions, which held the texts themselves.
  void dropPlainSessions();
  // A fresh session for the account; chatMark is the newest message id at login.
  core::String openSession(long long userId, long long chatMark, long long now);
  // The session's account and chat mark, refreshing its last use; false when unknown or unused
  // for longer than timeoutSeconds (it is then deleted).
  // failed, when given, tells a database that could not answer from an unknown session.
  bool useSession(const core::String& token, long long now, int timeoutSeconds, long long* userId,
                  long long* chatMark, bool* failed = nullptr);
  void closeSession(const core::String& token);
  // Deletes every session unused for longer than timeoutSeconds.
  void sweepSessions(long long now, int timeoutSeconds);

  // The "user" record of the API; false when there is no such account.
  bool record(long long userId, const core::String& today, core::Dictionary<core::Any>* out);
  core::String nick(long long userId);
  // Takes one card of the kind (a Card column); false when none is left.
  bool spendCard(long long userId, const core::String& column);
  void giveCard(long long userId, const core::String& column, int count);
  // Buys count cards for their price; false when the coins do not reach.
  bool buyCards(long long userId, const Card& card, int count);
  // Adds reward coins unless the account already signed in on day; false when it had.
  bool signIn(long long userId, const core::String& day, int reward);
  // Adds coins and cards (cards[i] for CARDS[i]; negative counts take away) to the named
  // account in one update. False with the reason when there is no such account or a count
  // would fall below zero; nothing changes then.
  bool grant(const core::String& name, long long coins, const long long cards[4],
             core::String* error);
  // Replaces the nick for one nick-change card; false when none is left.
  bool changeNick(long long userId, const core::String& nick);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
