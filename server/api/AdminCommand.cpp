/*
 * Runs adduser and make-index with their own small argument scan. run() collects every argument
 * after the command name as a word, except --data. Only adduser accepts --data, once, as "--data
 * DIR" or "--data=DIR". addUser() creates the data folder when missing, opens its database file
 * and creates the account; makeIndex() writes a folder's index.json. The exit statuses are 0 done,
 * 1 failed and 2 bad arguments.
 */
#include "server/api/AdminCommand.h"

#include <cstring>

#include "core/io/FileSystem.h"
#include "core/lang/Array.h"
#include "server/api/AccountStore.h"
#include "server/api/ApiOptions.h"
#include "server/api/SqlDatabase.h"
#include "server/app/ServerLog.h"
#include "server/files/FileServer.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

const char16_t* const ADDUSER_USAGE =
    u"usage: vantorel-server adduser NAME PASSWORD [NICK] [--data DIR]";
const char16_t* const MAKE_INDEX_USAGE = u"usage: vantorel-server make-index DIR";

int addUser(const Array<String>& words, const String& dataDir) {
  if (words.count() < 2 || words.count() > 3) {
    ServerLog::error(ADDUSER_USAGE);
    return 2;
  }
  ApiOptions options;
  options.dataDir = dataDir;
  // files.root is filled as the web options would default it; the rest of this function reads only
  // databasePath().
  options.files.root = dataDir + u"/files";
  SqlDatabase db;
  String error;
  // Only the database: the catalogue is written by the first real start, which knows its ports.
  if ((!core::FileSystem::directoryExists(dataDir) &&
       !core::FileSystem::makeDirectories(dataDir)) ||
      !db.open(options.databasePath(), &error)) {
    // An empty error means the folder step failed, because db.open() was never reached; otherwise
    // db.open() ran and any reason it gave is kept.
    if (error.isEmpty()) error = u"cannot create the data folder " + dataDir;
    ServerLog::error(u"vantorel-server adduser: " + error);
    return 1;
  }
  AccountStore accounts(&db);
  // Without NICK, the account name doubles as the nick.
  const String nick = words.count() == 3 ? words[2] : words[0];
  const long long id = accounts.create(words[0], words[1], nick, &error);
  if (id < 0) {
    ServerLog::error(u"vantorel-server adduser: " + words[0] + u": " + error);
    return 1;
  }
  ServerLog::line(u"adduser", u"account " + words[0] + u" created (id " + String::valueOf(id) +
                                  u") in " + options.databasePath());
  return 0;
}

int makeIndex(const Array<String>& words) {
  if (words.count() != 1) {
    ServerLog::error(MAKE_INDEX_USAGE);
    return 2;
  }
  String error;
  if (!FileServer::makeIndex(words[0], &error)) {
    ServerLog::error(u"vantorel-server make-index: " + error);
    return 1;
  }
  ServerLog::line(u"make-index", u"wrote " + words[0] + u"/index.json");
  return 0;
}

}  // namespace

bool AdminCommand::isCommand(const char* name) {
  return name && (std::strcmp(name, "adduser") == 0 || std::strcmp(name, "make-index") == 0);
}

int AdminCommand::run(int argc, const char* const* argv) {
  const String command = String::fromUtf8(argv[1]);
  Array<String> words;
  String dataDir = u"vantorel-data";
  bool sawData = false;
  for (int i = 2; i < argc; ++i) {
    const String arg = String::fromUtf8(argv[i]);
    if (arg == u"--data" || arg.startsWith(u"--data=")) {
      // make-index refuses --data, and adduser refuses a second one.
      if (command != u"adduser" || sawData) {
        ServerLog::error(u"vantorel-server " + command + u": unexpected " + arg);
        return 2;
      }
      sawData = true;
      if (arg == u"--data") {
        if (i + 1 >= argc) {
          ServerLog::error(u"vantorel-server " + command + u": missing value after --data");
          return 2;
        }
        dataDir = String::fromUtf8(argv[++i]);
      } else {
        // This skips the seven characters of "--data=", so "--data=/srv/x" gives /srv/x.
        dataDir = arg.mid(7, arg.length());
      }
      if (dataDir.isEmpty()) {
        ServerLog::error(u"vantorel-server " + command + u": --data needs a folder");
        return 2;
      }
      continue;
    }
    // Any other argument becomes a word, even one that starts with dashes.
    words.append(arg);
  }
  if (command == u"adduser") return addUser(words, dataDir);
  // Every command name other than adduser reaches makeIndex() here.
  return makeIndex(words);
}

}  // namespace server
}  // namespace gt
