/*
 * Runs announce. It either publishes one title with an optional colour and link, or, with --clear,
 * deletes the published announcements. Every argument check runs before the database is opened, so
 * a bad title, colour or link never reaches the store.
 */
#include "server/admin/AnnounceCommand.h"

#include "server/base/ServerLog.h"
#include "server/store/Bulletins.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax AnnounceCommand::SYNTAX = {
    "announce",
    u"usage: vantorel-server announce TITLE [--color COLOR] [--url URL] [--data DIR] [--store "
    u"ADDRESS]\n"
    u"       vantorel-server announce --clear [--data DIR] [--store ADDRESS]",
    {u"data", u"store", u"color", u"url"},
    {u"clear"}};

int AnnounceCommand::run(const AdminArguments& args) {
  const bool clear = args.has(u"clear");
  // --clear excludes a title and both valued options; without --clear, a colour or link may be
  // given alone.
  if (clear && (!args.words().isEmpty() || args.has(u"color") || args.has(u"url")))
    return args.usageError(u"--clear takes no title, colour or link");
  if (!clear && args.words().count() != 1)
    return args.usageError(u"needs the TITLE as one argument");
  // The colour defaults to white and the link to empty.
  const String color = args.value(u"color", u"#FFFFFF");
  const String url = args.value(u"url");
  // The checks stop at the first non-empty reason, which is reported as a usage error with exit
  // status 2.
  String reason = clear ? String() : Bulletins::checkTitle(args.words()[0]);
  if (reason.isEmpty() && !clear) reason = Bulletins::checkColor(color);
  if (reason.isEmpty() && !clear) reason = Bulletins::checkUrl(url);
  if (!reason.isEmpty()) return args.usageError(reason);
  SqlDatabase db;
  String error;
  if (!args.openDatabase(false, &db, &error)) return args.failure(error);
  Bulletins bulletins(&db);
  if (clear) {
    // A negative count means the deletion failed; zero removed is still success.
    const int removed = bulletins.clear();
    if (removed < 0) return args.failure(u"the database refused the change");
    ServerLog::line(u"announce", String::valueOf(removed) + u" announcements removed");
    return AdminArguments::EXIT_OK;
  }
  const long long id =
      bulletins.publish(args.words()[0], color, url, AdminArguments::now(), &error);
  if (id < 0) return args.failure(error);
  ServerLog::line(u"announce",
                  u"announcement " + String::valueOf(id) + u" published: " + args.words()[0]);
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
