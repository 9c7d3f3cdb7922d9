#include "server/admin/AdminCommand.h"

#include <time.h>

#include <cstring>
#include <utility>

#include "core/io/FileSystem.h"
#include "core/lang/Array.h"
#include "server/api/ApiOptions.h"
#include "server/base/ServerLog.h"
#include "server/demo/BotRooms.h"
#include "server/files/FileServer.h"
#include "server/store/AccountStore.h"
#include "server/store/ApiCatalogue.h"
#include "server/store/Bulletins.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

struct Command {
  const char* name;
  const char16_t* usage;
  // Options that take a value, and options without one.
  Array<String> valued;
  Array<String> flags;
};

const Command COMMANDS[] = {
    {"adduser",
     u"usage: vantorel-server adduser NAME PASSWORD [NICK] [--data DIR]",
     {u"data", u"store"},
     {}},
    {"make-index", u"usage: vantorel-server make-index DIR", {}, {}},
    {"give",
     u"usage: vantorel-server give NAME [--coins N] [--card KIND=N]... [--data DIR]\n"
     u"  KIND: room_capacity_card, room_join_card, global_chat_card or nick_change_card;\n"
     u"  a negative N takes away",
     {u"data", u"store", u"coins", u"card"},
     {}},
    {"say",
     u"usage: vantorel-server say TEXT [--nick SENDER] [--data DIR]",
     {u"data", u"store", u"nick"},
     {}},
    {"announce",
     u"usage: vantorel-server announce TITLE [--color COLOR] [--url URL] [--data DIR]\n"
     u"       vantorel-server announce --clear [--data DIR]",
     {u"data", u"store", u"color", u"url"},
     {u"clear"}},
    {"bot-rooms",
     u"usage: vantorel-server bot-rooms [--count N] [--data DIR]   (N: 0 to 200, default 20)",
     {u"data", u"store", u"count"},
     {}},
};

// The words and options after the command name.
struct Arguments {
  Array<String> words;
  Array<std::pair<String, String>> options;  // in command-line order, repeats kept

  bool has(const String& name) const {
    for (const auto& option : options) {
      if (option.first == name) return true;
    }
    return false;
  }
  // The last value of the option, or fallback.
  String value(const String& name, const String& fallback = String()) const {
    String out = fallback;
    for (const auto& option : options) {
      if (option.first == name) out = option.second;
    }
    return out;
  }
};

int usageError(const Command& command, const String& reason) {
  ServerLog::error(u"vantorel-server " + String::fromUtf8(command.name) + u": " + reason + u"\n" +
                   command.usage);
  return EXIT_USAGE;
}

int failure(const Command& command, const String& reason) {
  ServerLog::error(u"vantorel-server " + String::fromUtf8(command.name) + u": " + reason);
  return EXIT_FAILED;
}

// "--name value", "--name=value" and flags; "--" ends the options. False with the reason.
bool parseArguments(const Command& command, int argc, const char* const* argv, Arguments* out,
                    String* error) {
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const String arg = String::fromUtf8(argv[i]);
    if (optionsEnded || !arg.startsWith(u"--")) {
      out->words.append(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    String name = arg.mid(2, arg.length());
    String value;
    const int equals = name.indexOf(u'=');
    const bool inlineValue = equals >= 0;
    if (inlineValue) {
      value = name.mid(equals + 1, name.length());
      name = name.left(equals);
    }
    if (command.flags.contains(name)) {
      if (inlineValue) {
        *error = u"--" + name + u" takes no value";
        return false;
      }
      out->options.append({name, String()});
      continue;
    }
    if (!command.valued.contains(name)) {
      *error = u"unexpected " + arg;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = u"missing value after --" + name;
        return false;
      }
      value = String::fromUtf8(argv[++i]);
    }
    out->options.append({name, value});
  }
  if (out->has(u"data") && out->value(u"data").isEmpty()) {
    *error = u"--data needs a folder";
    return false;
  }
  return true;
}

// Strict signed decimal within [min, max].
bool parseCount(const String& text, long long min, long long max, long long* out) {
  int i = text.startsWith(u"-") ? 1 : 0;
  if (i >= text.length() || text.length() - i > 12) return false;
  long long value = 0;
  for (; i < text.length(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  if (text.startsWith(u"-")) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

long long now() {
  return static_cast<long long>(time(nullptr));
}

// The data folder's database. create: make the folder when it is missing (only adduser does;
// the other commands refuse a folder that is not there, which is most likely a typing error).
// The store of --store or $VANTOREL_STORE, when one is named, else the data folder's file.
String g_store;

bool openDatabase(const String& dataDir, bool create, SqlDatabase* db, String* error) {
  ApiOptions options;
  options.dataDir = dataDir;
  options.store = g_store;
  if (g_store.isEmpty() && !core::FileSystem::directoryExists(dataDir)) {
    if (!create) {
      *error = u"no data folder " + dataDir + u" (give the server's --data)";
      return false;
    }
    if (!core::FileSystem::makeDirectories(dataDir)) {
      *error = u"cannot create the data folder " + dataDir;
      return false;
    }
  }
  return db->open(options.storeTarget(), error);
}

int addUser(const Command& command, const Arguments& args, const String& dataDir) {
  if (args.words.count() < 2 || args.words.count() > 3)
    return usageError(command, u"needs NAME and PASSWORD");
  SqlDatabase db;
  String error;
  // Only the database: the catalogue is written by the first real start, which knows its ports.
  if (!openDatabase(dataDir, true, &db, &error)) return failure(command, error);
  AccountStore accounts(&db);
  const String& name = args.words[0];
  const String nick = args.words.count() == 3 ? args.words[2] : name;
  const long long id = accounts.create(name, args.words[1], nick, &error);
  if (id < 0) return failure(command, name + u": " + error);
  ApiOptions options;
  options.dataDir = dataDir;
  ServerLog::line(u"adduser",
                  u"account " + name + u" created (id " + String::valueOf(id) + u") in " +
                      (g_store.isEmpty() ? options.databasePath() : String(u"the store")));
  return EXIT_OK;
}

int makeIndex(const Command& command, const Arguments& args) {
  if (args.words.count() != 1) return usageError(command, u"needs one folder");
  String error;
  if (!FileServer::makeIndex(args.words[0], &error)) return failure(command, error);
  ServerLog::line(u"make-index", u"wrote " + args.words[0] + u"/index.json");
  return EXIT_OK;
}

int give(const Command& command, const Arguments& args, const String& dataDir) {
  if (args.words.count() != 1) return usageError(command, u"needs one account NAME");
  if (!args.has(u"coins") && !args.has(u"card"))
    return usageError(command, u"needs --coins or --card");
  const long long LIMIT = 1000000;
  long long coins = 0;
  long long cards[4] = {0, 0, 0, 0};
  for (const auto& option : args.options) {
    long long count = 0;
    if (option.first == u"coins") {
      if (!parseCount(option.second, -LIMIT, LIMIT, &count))
        return usageError(command, u"--coins needs a whole number, not \"" + option.second + u"\"");
      coins += count;
    } else if (option.first == u"card") {
      const int equals = option.second.indexOf(u'=');
      const String kind = equals > 0 ? option.second.left(equals) : String();
      const AccountStore::Card* card = AccountStore::findCard(kind);
      if (!card ||
          !parseCount(option.second.mid(equals + 1, option.second.length()), -LIMIT, LIMIT, &count))
        return usageError(command, u"--card needs KIND=N, not \"" + option.second + u"\"");
      cards[card - AccountStore::CARDS] += count;
    }
  }
  SqlDatabase db;
  String error;
  if (!openDatabase(dataDir, false, &db, &error)) return failure(command, error);
  AccountStore accounts(&db);
  const String& name = args.words[0];
  if (!accounts.grant(name, coins, cards, &error)) return failure(command, name + u": " + error);
  // What the account holds now, as the client's account record names it.
  SqlStatement query(&db,
                     "SELECT coin, room_capacity_card, room_join_card, global_chat_card, "
                     "nick_change_card FROM users WHERE name = ?");
  String holdings;
  if (query.bind(1, name).step()) {
    holdings = u"coin " + String::valueOf(query.int64(0));
    for (int i = 0; i < 4; ++i)
      holdings += u", " + String(AccountStore::CARDS[i].column) + u" " +
                  String::valueOf(query.int64(i + 1));
  }
  ServerLog::line(u"give", name + u": " + holdings);
  return EXIT_OK;
}

int say(const Command& command, const Arguments& args, const String& dataDir) {
  if (args.words.count() != 1) return usageError(command, u"needs the TEXT as one argument");
  SqlDatabase db;
  String error;
  if (!openDatabase(dataDir, false, &db, &error)) return failure(command, error);
  const String nick = args.value(u"nick", Bulletins::SYSTEM_NICK);
  const long long id = Bulletins(&db).say(nick, args.words[0], now(), &error);
  if (id < 0) return failure(command, error);
  ServerLog::line(u"say", u"global message " + String::valueOf(id) + u" from " + nick);
  return EXIT_OK;
}

int announce(const Command& command, const Arguments& args, const String& dataDir) {
  const bool clear = args.has(u"clear");
  if (clear && (!args.words.isEmpty() || args.has(u"color") || args.has(u"url")))
    return usageError(command, u"--clear takes no title, colour or link");
  if (!clear && args.words.count() != 1)
    return usageError(command, u"needs the TITLE as one argument");
  const String color = args.value(u"color", u"#FFFFFF");
  const String url = args.value(u"url");
  String reason = clear ? String() : Bulletins::checkTitle(args.words[0]);
  if (reason.isEmpty() && !clear) reason = Bulletins::checkColor(color);
  if (reason.isEmpty() && !clear) reason = Bulletins::checkUrl(url);
  if (!reason.isEmpty()) return usageError(command, reason);
  SqlDatabase db;
  String error;
  if (!openDatabase(dataDir, false, &db, &error)) return failure(command, error);
  Bulletins bulletins(&db);
  if (clear) {
    const int removed = bulletins.clear();
    if (removed < 0) return failure(command, u"the database refused the change");
    ServerLog::line(u"announce", String::valueOf(removed) + u" announcements removed");
    return EXIT_OK;
  }
  const long long id = bulletins.publish(args.words[0], color, url, now(), &error);
  if (id < 0) return failure(command, error);
  ServerLog::line(u"announce",
                  u"announcement " + String::valueOf(id) + u" published: " + args.words[0]);
  return EXIT_OK;
}

int botRooms(const Command& command, const Arguments& args, const String& dataDir) {
  if (!args.words.isEmpty()) return usageError(command, u"unexpected " + args.words[0]);
  long long count = 20;
  if (args.has(u"count") && !parseCount(args.value(u"count"), 0, BotRooms::MAX_COUNT, &count))
    return usageError(command, u"--count needs a number 0 to " +
                                   String::valueOf(BotRooms::MAX_COUNT) + u", not \"" +
                                   args.value(u"count") + u"\"");
  SqlDatabase db;
  String error;
  if (!openDatabase(dataDir, false, &db, &error)) return failure(command, error);
  // The rooms use the catalogue's active game versions and this service's own tunnel lines;
  // before the first start there is no catalogue yet, and the demo one will have ids 1 and 2.
  ApiOptions options;
  options.dataDir = dataDir;
  Array<long long> versions;
  Array<long long> servers;
  if (core::FileSystem::fileExists(options.cataloguePath())) {
    ApiCatalogue catalogue;
    if (!catalogue.load(options.cataloguePath(), &error)) return failure(command, error);
    for (const core::Any& item : catalogue.gameVersions()) {
      const core::Dictionary<core::Any>& version = item.as<core::Dictionary<core::Any>>();
      if (!version.contains(u"is_active") || version.get(u"is_active").toBool())
        versions.append(version.get(u"id").toLongLong());
    }
    for (const core::Any& item : catalogue.tunnelServers()) {
      const core::Dictionary<core::Any>& server = item.as<core::Dictionary<core::Any>>();
      if (ApiCatalogue::isOwnTunnel(server) &&
          (!server.contains(u"is_active") || server.get(u"is_active").toBool()))
        servers.append(server.get(u"id").toLongLong());
    }
    if (versions.isEmpty() || servers.isEmpty())
      return failure(command, u"the catalogue " + options.cataloguePath() +
                                  u" offers no active game version or tunnel line of its own");
  } else {
    versions = Array<long long>{1, 2};
    servers = Array<long long>{1, 2};
  }
  BotRooms::Summary summary;
  if (!BotRooms(&db).replace(static_cast<int>(count), versions, servers, now(), &summary, &error))
    return failure(command, error);
  ServerLog::line(u"bot-rooms", String::valueOf(summary.rooms) + u" bot rooms (" +
                                    String::valueOf(summary.full) + u" full, " +
                                    String::valueOf(summary.locked) + u" with the password " +
                                    BotRooms::PASSWORD + u", " + String::valueOf(summary.playing) +
                                    u" playing); " + String::valueOf(summary.removed) +
                                    u" earlier bot rooms removed");
  return EXIT_OK;
}

const Command* findCommand(const char* name) {
  if (!name) return nullptr;
  for (const Command& command : COMMANDS) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

}  // namespace

bool AdminCommand::isCommand(const char* name) {
  return findCommand(name) != nullptr;
}

int AdminCommand::run(int argc, const char* const* argv) {
  const Command* command = findCommand(argc >= 2 ? argv[1] : nullptr);
  if (!command) return EXIT_USAGE;
  Arguments args;
  String error;
  if (!parseArguments(*command, argc, argv, &args, &error)) return usageError(*command, error);
  const String dataDir = args.value(u"data", u"vantorel-data");
  if (!ApiOptions::storeFrom(args.value(u"store"), &g_store, &error))
    return usageError(*command, error);
  const String name = String::fromUtf8(command->name);
  if (name == u"adduser") return addUser(*command, args, dataDir);
  if (name == u"make-index") return makeIndex(*command, args);
  if (name == u"give") return give(*command, args, dataDir);
  if (name == u"say") return say(*command, args, dataDir);
  if (name == u"bot-rooms") return botRooms(*command, args, dataDir);
  return announce(*command, args, dataDir);
}

}  // namespace server
}  // namespace gt
