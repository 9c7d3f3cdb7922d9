/*
 * Runs say. It opens the existing store and posts one global chat message through Bulletins, then
 * logs the new message's id. The sender is taken from --nick, or Bulletins::SYSTEM_NICK when
 * --nick is absent.
 */
#include "server/admin/SayCommand.h"

#include "server/base/ServerLog.h"
#include "server/store/Bulletins.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax SayCommand::SYNTAX = {
    "say",
    u"usage: vantorel-server say TEXT [--nick SENDER] [--data DIR] [--store ADDRESS]",
    {u"data", u"store", u"nick"},
    {}};

int SayCommand::run(const AdminArguments& args) {
  // The whole TEXT must be one argument, so a message with spaces has to be quoted in the shell.
  if (args.words().count() != 1) return args.usageError(u"needs the TEXT as one argument");
  SqlDatabase db;
  String error;
  if (!args.openDatabase(false, &db, &error)) return args.failure(error);
  const String nick = args.value(u"nick", Bulletins::SYSTEM_NICK);
  const long long id = Bulletins(&db).say(nick, args.words()[0], AdminArguments::now(), &error);
  if (id < 0) return args.failure(error);
  ServerLog::line(u"say", u"global message " + String::valueOf(id) + u" from " + nick);
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
