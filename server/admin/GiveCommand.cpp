/*
 * Runs give. It sums every --coins and --card option into one coin change and one change per card
 * kind, and applies them to the named account in a single grant call. It then reads the account
 * back and logs its coin and card counts.
 */
#include "server/admin/GiveCommand.h"

#include "server/base/ServerLog.h"
#include "server/store/AccountStore.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax GiveCommand::SYNTAX = {
    "give",
    u"usage: vantorel-server give NAME [--coins N] [--card KIND=N]... [--data DIR] [--store "
    u"ADDRESS]\n"
    u"  KIND: room_capacity_card, room_join_card, global_chat_card or nick_change_card;\n"
    u"  a negative N takes away",
    {u"data", u"store", u"coins", u"card"},
    {}};

int GiveCommand::run(const AdminArguments& args) {
  if (args.words().count() != 1) return args.usageError(u"needs one account NAME");
  if (!args.has(u"coins") && !args.has(u"card")) return args.usageError(u"needs --coins or --card");
  // Each single option is limited to plus or minus a million, and repeats add up, so "--coins 5
  // --coins -2" gives 3.
  const long long LIMIT = 1000000;
  long long coins = 0;
  long long cards[4] = {0, 0, 0, 0};
  for (const auto& option : args.options()) {
    long long count = 0;
    if (option.first == u"coins") {
      if (!AdminArguments::parseCount(option.second, -LIMIT, LIMIT, &count))
        return args.usageError(u"--coins needs a whole number, not \"" + option.second + u"\"");
      coins += count;
    } else if (option.first == u"card") {
      const int equals = option.second.indexOf(u'=');
      // equals > 0 requires a non-empty KIND before the '='; "=5" or a value without '=' leaves
      // kind empty.
      const String kind = equals > 0 ? option.second.left(equals) : String();
      const AccountStore::Card* card = AccountStore::findCard(kind);
      if (!card ||
          !AdminArguments::parseCount(option.second.mid(equals + 1, option.second.length()), -LIMIT,
                                      LIMIT, &count))
        return args.usageError(u"--card needs KIND=N, not \"" + option.second + u"\"");
      // The card's position in AccountStore::CARDS picks the slot, so cards[] follows that table's
      // order.
      cards[card - AccountStore::CARDS] += count;
    }
  }
  SqlDatabase db;
  String error;
  if (!args.openDatabase(false, &db, &error)) return args.failure(error);
  AccountStore accounts(&db);
  const String& name = args.words()[0];
  if (!accounts.grant(name, coins, cards, &error)) return args.failure(name + u": " + error);
  // What the account holds now, as the client's account record names it.
  long long id = -1;
  // storedHash is called for the id it writes. If id stays -1 or the record cannot be read, the
  // log line shows the name with no holdings.
  accounts.storedHash(name, &id);
  core::Dictionary<core::Any> record;
  String holdings;
  if (id >= 0 && accounts.record(id, String(), &record)) {
    holdings = u"coin " + String::valueOf(record.get(u"coin").toLongLong());
    for (int i = 0; i < 4; ++i)
      holdings += u", " + String(AccountStore::CARDS[i].column) + u" " +
                  String::valueOf(record.get(AccountStore::CARDS[i].column).toLongLong());
  }
  ServerLog::line(u"give", name + u": " + holdings);
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
