/*
 * Runs bot-rooms. It reads an optional room count and opens the existing store. It then works out
 * which game versions and tunnel lines the rooms may use, and has BotRooms replace the earlier bot
 * rooms with new ones. The ids come from the catalogue file in the data folder when that file
 * exists; otherwise fixed ids are used. The summary of what was made and removed is logged.
 */
#include "server/admin/BotRoomsCommand.h"

#include "core/io/FileSystem.h"
#include "server/api/ApiOptions.h"
#include "server/base/ServerLog.h"
#include "server/demo/BotRooms.h"
#include "server/store/ApiCatalogue.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax BotRoomsCommand::SYNTAX = {
    "bot-rooms",
    u"usage: vantorel-server bot-rooms [--count N] [--data DIR] [--store ADDRESS]   (N: 0 to 200, "
    u"default 20)",
    {u"data", u"store", u"count"},
    {}};

int BotRoomsCommand::run(const AdminArguments& args) {
  if (!args.words().isEmpty()) return args.usageError(u"unexpected " + args.words()[0]);
  // This default is used when --count is missing; --count 0 passes parseCount and is handed on as
  // zero.
  long long count = 20;
  if (args.has(u"count") &&
      !AdminArguments::parseCount(args.value(u"count"), 0, BotRooms::MAX_COUNT, &count))
    return args.usageError(u"--count needs a number 0 to " + String::valueOf(BotRooms::MAX_COUNT) +
                           u", not \"" + args.value(u"count") + u"\"");
  SqlDatabase db;
  String error;
  if (!args.openDatabase(false, &db, &error)) return args.failure(error);
  // The rooms use the catalogue's active game versions and this service's own tunnel lines;
  // before the first start there is no catalogue yet, and the demo one will have ids 1 and 2.
  ApiOptions options;
  options.dataDir = args.dataDir();
  Array<long long> versions;
  Array<long long> servers;
  // A catalogue that exists but fails to load stops the command instead of falling back to the
  // fixed ids.
  if (core::FileSystem::fileExists(options.cataloguePath())) {
    ApiCatalogue catalogue;
    if (!catalogue.load(options.cataloguePath(), &error)) return args.failure(error);
    for (const core::Any& item : catalogue.gameVersions()) {
      const core::Dictionary<core::Any>& version = item.as<core::Dictionary<core::Any>>();
      // An entry without is_active counts as active; only an explicit false leaves it out.
      if (!version.contains(u"is_active") || version.get(u"is_active").toBool())
        versions.append(version.get(u"id").toLongLong());
    }
    for (const core::Any& item : catalogue.tunnelServers()) {
      const core::Dictionary<core::Any>& server = item.as<core::Dictionary<core::Any>>();
      // Only tunnel lines accepted by isOwnTunnel are used, with the same is_active rule as the
      // versions.
      if (ApiCatalogue::isOwnTunnel(server) &&
          (!server.contains(u"is_active") || server.get(u"is_active").toBool()))
        servers.append(server.get(u"id").toLongLong());
    }
    // An existing catalogue with no usable version or no usable line is an error, not a reason to
    // use the fixed ids.
    if (versions.isEmpty() || servers.isEmpty())
      return args.failure(u"the catalogue " + options.cataloguePath() +
                          u" offers no active game version or tunnel line of its own");
  } else {
    versions = Array<long long>{1, 2};
    servers = Array<long long>{1, 2};
  }
  BotRooms::Summary summary;
  // replace() fills the summary, which is read only when it returns true.
  if (!BotRooms(&db).replace(static_cast<int>(count), versions, servers, AdminArguments::now(),
                             &summary, &error))
    return args.failure(error);
  ServerLog::line(u"bot-rooms", String::valueOf(summary.rooms) + u" bot rooms (" +
                                    String::valueOf(summary.full) + u" full, " +
                                    String::valueOf(summary.locked) + u" with the password " +
                                    BotRooms::PASSWORD + u", " + String::valueOf(summary.playing) +
                                    u" playing); " + String::valueOf(summary.removed) +
                                    u" earlier bot rooms removed");
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
