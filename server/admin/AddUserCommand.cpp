/*
 * Runs adduser. It checks for two or three words, opens the store (creating the data folder if
 * needed) and creates the account, with the nick defaulting to the name. It then logs where the
 * account went.
 */
#include "server/admin/AddUserCommand.h"

#include "server/api/ApiOptions.h"
#include "server/base/ServerLog.h"
#include "server/store/AccountStore.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax AddUserCommand::SYNTAX = {
    "adduser",
    u"usage: vantorel-server adduser NAME PASSWORD [NICK] [--data DIR] [--store ADDRESS]",
    {u"data", u"store"},
    {}};

int AddUserCommand::run(const AdminArguments& args) {
  // The words are NAME PASSWORD [NICK]; for example "alice secret" gives the nick alice.
  if (args.words().count() < 2 || args.words().count() > 3)
    return args.usageError(u"needs NAME and PASSWORD");
  SqlDatabase db;
  String error;
  // Only the database: the catalogue is written by the first real start, which knows its ports.
  if (!args.openDatabase(true, &db, &error)) return args.failure(error);
  AccountStore accounts(&db);
  const String& name = args.words()[0];
  const String nick = args.words().count() == 3 ? args.words()[2] : name;
  const long long id = accounts.create(name, args.words()[1], nick, &error);
  if (id < 0) return args.failure(name + u": " + error);
  ApiOptions options;
  options.dataDir = args.dataDir();
  // With no --store, the log names the data folder's database file, so dataDir is copied into
  // options only to build that path.
  ServerLog::line(u"adduser",
                  u"account " + name + u" created (id " + String::valueOf(id) + u") in " +
                      (args.store().isEmpty() ? options.databasePath() : String(u"the store")));
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
