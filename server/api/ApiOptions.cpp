/*
 * Turns the web-side command-line options into an ApiOptions value and holds the small parsers
 * they share. fromCommandLine() takes each option out of the CommandLine in turn, checks it and
 * fills a local ApiOptions. That value reaches *out only when every check has passed; a failure
 * returns false with the reason and leaves *out as it was. storeFrom() is also used by the
 * one-shot commands, so the store address is read from the option or the environment in the same
 * way in both places. The web part is enabled when any web option was given or when there are no
 * tunnel rooms.
 */
#include "server/api/ApiOptions.h"

#include <cstdlib>

#include "core/io/FileSystem.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::String;

namespace {

// Strict positive decimal within 1..max; -1 otherwise.
int parseSeconds(const String& text, int max) {
  // Nine digits at most keep value below 1,000,000,000, so the int cannot overflow before the
  // range check; "0" and "" both give -1.
  if (text.isEmpty() || text.length() > 9) return -1;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  // The caller's max bounds the result; for example "180" with max 2592000 gives 180.
  return value >= 1 && value <= max ? value : -1;
}

bool isVersionText(const String& text) {
  // Only digits and dots are allowed, up to 32 characters, so "0.0.2" passes while "1.2a" and ""
  // fail. The number and placement of the dots are not checked.
  if (text.isEmpty() || text.length() > 32) return false;
  for (char16_t c : text) {
    if ((c < u'0' || c > u'9') && c != u'.') return false;
  }
  return true;
}

}  // namespace

// This is help text only and nothing here parses it, so it matches the parsers only as long as
// both are changed together.
String ApiOptions::usage() {
  return u"Web options (the web API, the site pages and the download server):\n"
         u"  --data DIR              state folder: database, catalogue seed, files\n"
         u"                          (default vantorel-data in the working directory)\n"
         u"  --store ADDRESS         the state in PostgreSQL (postgresql://USER@HOST:PORT/DB)\n"
         u"                          instead of DATA/vantorel.sqlite3; also $VANTOREL_STORE.\n"
         u"                          The password comes from $VANTOREL_STORE_PASSWORD,\n"
         u"                          $PGPASSWORD or ~/.pgpass, never from the address\n"
         u"  --api-port N            web API and site port (default 8000, 0 picks one)\n"
         u"  --trusted-proxy ADDR    a load balancer in front of the API (repeatable): the\n"
         u"                          client's address is the last of its X-Forwarded-For\n"
         u"  --files-port N          download server port (default 8080, 0 picks one)\n"
         u"  --files DIR             folder the download server serves (default DATA/files)\n"
         u"  --public-host H         host name handed to clients in addresses (default the\n"
         u"                          --address, or 127.0.0.1 when listening on every address)\n"
         u"  --min-client-version V  refuse logins of older clients with code 205\n"
         u"  --room-ports A-B        public ports of rooms created through the API\n"
         u"                          (default 30000-30999)\n"
         u"  --room-timeout S        close a room whose host was silent S seconds (default 180)\n"
         u"  --session-timeout S     end a session unused for S seconds (default 3600)\n"
         u"  --demo-game FILE        the vantorel-demo-game program that the demo game version\n"
         u"                          1.7.10-Demo is made of (default: beside this program, in\n"
         u"                          ../bin from its folder, as in the build folder, or in\n"
         u"                          ../lib/vantorel, as installed)\n"
         u"  With --room and none of these options the tunnel runs alone.\n"
         u"\n"
         u"Commands:\n"
         u"  vantorel-server adduser NAME PASSWORD [NICK] [--data DIR]\n"
         u"                          create an account\n"
         u"  vantorel-server make-index DIR\n"
         u"                          write DIR/index.json for the upgrade helper\n"
         u"  vantorel-server give NAME [--coins N] [--card KIND=N]... [--data DIR]\n"
         u"                          add coins or cards (KIND: room_capacity_card,\n"
         u"                          room_join_card, global_chat_card, nick_change_card)\n"
         u"  vantorel-server say TEXT [--nick SENDER] [--data DIR]\n"
         u"                          send a global chat message (default sender 系统)\n"
         u"  vantorel-server announce TITLE [--color COLOR] [--url URL] [--data DIR]\n"
         u"  vantorel-server announce --clear [--data DIR]\n"
         u"                          publish an announcement, or remove the published ones\n"
         u"  vantorel-server bot-rooms [--count N] [--data DIR]\n"
         u"                          replace the demonstration rooms of made-up players (full,\n"
         u"                          locked with 123, playing; default 20, 0 removes them)\n"
         u"  These work beside a running server on the same --data folder.\n";
}

bool ApiOptions::parsePortRange(const String& text, int* first, int* last) {
  // The first dash splits the text, so "30000-30999" gives 30000 and 30999. A missing or leading
  // dash fails at once.
  const int dash = text.indexOf(u'-');
  if (dash <= 0) return false;
  const int a = CommandLine::parsePort(text.left(dash), false);
  const int b = CommandLine::parsePort(text.mid(dash + 1, text.length()), false);
  // A reversed range such as "30999-30000" is refused, while A equal to B allows a single port.
  // *first and *last are written only on success.
  if (a < 0 || b < 0 || a > b) return false;
  *first = a;
  *last = b;
  return true;
}

bool ApiOptions::storeFrom(const String& given, String* out, String* error) {
  String value = given;
  // An empty given value, as when the option is absent, falls back to the VANTOREL_STORE
  // environment variable.
  if (value.isEmpty()) {
    const char* env = std::getenv("VANTOREL_STORE");
    if (env) value = String::fromUtf8(env);
  }
  // A value still empty after both sources is accepted and means the data folder's file database;
  // anything else must be a server address.
  if (!value.isEmpty() && !SqlDatabase::isServerAddress(value)) {
    *error = u"--store needs a postgresql:// address, not \"" + value + u"\"";
    return false;
  }
  *out = value;
  return true;
}

String ApiOptions::dataDirFrom(CommandLine& commandLine) {
  String value;
  // An empty --data value falls back to the default here instead of failing.
  if (commandLine.take(u"data", &value) && !value.isEmpty()) return value;
  return u"vantorel-data";
}

bool ApiOptions::fromCommandLine(CommandLine& commandLine, const TunnelOptions& tunnel,
                                 ApiOptions* out, String* error) {
  ApiOptions options;
  bool anyWebOption = false;
  String value;
  // Any web option that is present marks the web part as wanted, even if it only repeats a default
  // value.
  if (commandLine.take(u"data", &value)) {
    anyWebOption = true;
    if (value.isEmpty()) {
      *error = u"--data needs a folder";
      return false;
    }
    options.dataDir = value;
  }
  String given;
  if (commandLine.take(u"store", &given)) {
    anyWebOption = true;
    // An explicit empty --store is an error. An absent one is not, and lets storeFrom() read the
    // environment.
    if (given.isEmpty()) {
      *error = u"--store needs a postgresql:// address";
      return false;
    }
  }
  if (!storeFrom(given, &options.store, error)) return false;
  for (const String& proxy : commandLine.takeAll(u"trusted-proxy")) {
    anyWebOption = true;
    // Only dotted IPv4 text is accepted, and each valid proxy is appended, so repeating the option
    // adds addresses.
    if (!net::IpAddress::isDottedQuad(proxy)) {
      *error = u"--trusted-proxy needs an IPv4 address, not \"" + proxy + u"\"";
      return false;
    }
    options.trustedProxies.append(net::IpAddress(proxy));
  }
  // The API and the download server listen on the tunnel's address.
  options.address = tunnel.address;
  options.files.address = tunnel.address;
  // This is derived from dataDir before --files is read, so an explicit --files replaces it, while
  // --data alone moves it into the new folder.
  options.files.root = options.dataDir + u"/files";
  if (commandLine.take(u"api-port", &value)) {
    anyWebOption = true;
    options.port = CommandLine::parsePort(value, true);
    if (options.port < 0) {
      *error = u"--api-port needs a port number 0..65535, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"files-port", &value)) {
    anyWebOption = true;
    options.files.port = CommandLine::parsePort(value, true);
    if (options.files.port < 0) {
      *error = u"--files-port needs a port number 0..65535, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"files", &value)) {
    anyWebOption = true;
    if (value.isEmpty()) {
      *error = u"--files needs a folder";
      return false;
    }
    options.files.root = value;
  }
  const String any = u"0.0.0.0";
  if (tunnel.address.toString() != any) options.publicHost = tunnel.address.toString();
  if (commandLine.take(u"public-host", &value)) {
    anyWebOption = true;
    if (value.isEmpty() || value.contains(u'/') || value.contains(u' ')) {
      *error = u"--public-host needs a host name, not \"" + value + u"\"";
      return false;
    }
    options.publicHost = value;
  }
  if (commandLine.take(u"min-client-version", &value)) {
    anyWebOption = true;
    if (!isVersionText(value)) {
      *error = u"--min-client-version needs a version such as 0.0.2, not \"" + value + u"\"";
      return false;
    }
    options.minClientVersion = value;
  }
  if (commandLine.take(u"room-ports", &value)) {
    anyWebOption = true;
    if (!parsePortRange(value, &options.roomPortFirst, &options.roomPortLast)) {
      *error = u"--room-ports needs A-B with 1 <= A <= B <= 65535, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"room-timeout", &value)) {
    anyWebOption = true;
    // The room limit allows up to 30 days (2592000 seconds); the session limit below allows up to
    // 365 days (31536000).
    options.roomTimeoutSeconds = parseSeconds(value, 86400 * 30);
    if (options.roomTimeoutSeconds < 0) {
      *error = u"--room-timeout needs a number of seconds, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"session-timeout", &value)) {
    anyWebOption = true;
    options.sessionTimeoutSeconds = parseSeconds(value, 86400 * 365);
    if (options.sessionTimeoutSeconds < 0) {
      *error = u"--session-timeout needs a number of seconds, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"demo-game", &value)) {
    anyWebOption = true;
    // The path must name an existing file at the time the options are parsed.
    if (!core::FileSystem::fileExists(value)) {
      *error = u"--demo-game needs the demo game program, not \"" + value + u"\"";
      return false;
    }
    options.demoGame = value;
  }
  // For example, with tunnel rooms and no web option, anyWebOption is false and rooms is
  // non-empty, so the web part stays off and the tunnel runs alone. With no rooms at all, the web
  // part is on even without web options.
  options.enabled = anyWebOption || tunnel.rooms.isEmpty();
  *out = options;
  return true;
}

}  // namespace server
}  // namespace gt
