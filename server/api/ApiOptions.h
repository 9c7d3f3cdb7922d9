#pragma once
// Settings of the web side of the reference service: the data folder, the web API, the file
// server and how rooms created through the API are served. Plain values, read from the
// command line after the tunnel options (they share --address).

#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/base/AttemptLimit.h"
#include "server/base/CommandLine.h"
#include "server/files/FileServer.h"
#include "server/tunnel/TunnelOptions.h"

namespace gt {
namespace server {

class ApiOptions {
 public:
  static const int DEFAULT_API_PORT = 8000;
  static const int DEFAULT_ROOM_PORT_FIRST = 30000;
  static const int DEFAULT_ROOM_PORT_LAST = 30999;
  static const int DEFAULT_ROOM_TIMEOUT_SECONDS = 180;
  static const int DEFAULT_SESSION_TIMEOUT_SECONDS = 3600;

  // False in the standalone tunnel mode: --room given and no web option at all.
  bool enabled = true;
  core::String dataDir = u"vantorel-data";
  net::IpAddress address;  // the shared --address
  int port = DEFAULT_API_PORT;
  // The host name written into addresses handed to clients (tunnel domain, downloads).
  core::String publicHost = u"127.0.0.1";
  // Clients older than this get code 205 at login; empty accepts every version.
  core::String minClientVersion;
  int roomPortFirst = DEFAULT_ROOM_PORT_FIRST;
  int roomPortLast = DEFAULT_ROOM_PORT_LAST;
  // A room whose host sent nothing for this long is closed.
  int roomTimeoutSeconds = DEFAULT_ROOM_TIMEOUT_SECONDS;
  // A session unused for this long answers code 101.
  int sessionTimeoutSeconds = DEFAULT_SESSION_TIMEOUT_SECONDS;
  FilesOptions files;  // root defaults to <data>/files

  // Guessing limits: so many attempts per key in a window, then refused until it ends. Sized
  // so that friends behind one address (several players, several rooms) never meet them.
  // Failed password checks (login, the buy page) for one account name from one source address.
  AttemptRule loginPerAccountAndAddress{10, 15 * 60 * 1000};
  // Failed password checks from one source address, whatever the names.
  AttemptRule loginPerAddress{30, 15 * 60 * 1000};
  // Failed password checks for one account name from every address. Past this ceiling the name
  // is slowed, not locked: the addresses that already failed on it share one check per
  // loginSlowMs, while an address without a failure on it is checked at once, so that a
  // stranger guessing from many addresses cannot lock the owner out.
  AttemptRule loginPerAccount{100, 15 * 60 * 1000};
  int loginSlowMs = 2000;
  // Wrong passwords of one room from one user.
  AttemptRule roomPasswordPerUser{10, 10 * 60 * 1000};
  // Registrations tried from one source address.
  AttemptRule registerPerAddress{20, 60 * 60 * 1000};
  // Threads that hash passwords, and password checks queued or running at once before the
  // API answers that it is busy.
  int hashThreads = 2;
  int hashJobs = 64;
  // The demo game program packed into the demo game version; empty: looked for beside this
  // program (DemoGameVersion::findProgram).
  core::String demoGame;

  // The store: empty for the data folder's SQLite file, else a postgresql:// address (its
  // password from the environment, never from the command line).
  core::String store;
  // Load balancers in front of the API: from these the client's address is the last one of
  // X-Forwarded-For, so that guessing limits count players, not the balancer.
  core::Array<net::IpAddress> trustedProxies;

  core::String databasePath() const { return dataDir + u"/vantorel.sqlite3"; }
  core::String storeTarget() const { return store.isEmpty() ? databasePath() : store; }
  // The store named by --store, else by $VANTOREL_STORE; empty for the data folder's file. False
  // with a message for an address that is neither a postgresql:// one nor a file path.
  static bool storeFrom(const core::String& given, core::String* out, core::String* error);
  core::String cataloguePath() const { return dataDir + u"/catalogue.json"; }

  // Takes --data, --api-port, --files-port, --files, --public-host, --min-client-version,
  // --room-ports, --room-timeout, --session-timeout and --demo-game. False with a message for a bad
  // value.
  static bool fromCommandLine(CommandLine& commandLine, const TunnelOptions& tunnel,
                              ApiOptions* out, core::String* error);
  // The data folder alone (for the subcommands).
  static core::String dataDirFrom(CommandLine& commandLine);
  // "A-B" with 1 <= A <= B <= 65535.
  static bool parsePortRange(const core::String& text, int* first, int* last);
  static core::String usage();
};

}  // namespace server
}  // namespace gt
