/*
 * Parses the relay's command line into a RelayOptions. CommandLine splits out flags and the
 * subcommand, each mode then takes and checks the options it needs, and any option left untaken is
 * an error. Help stops before any mode check. Values not given keep the class defaults, such as
 * protocol TCP and the default listen address.
 */
#include "server/relay/RelayOptions.h"

#include "server/base/CommandLine.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

String RelayOptions::usage() {
  return u"Usage:\n"
         u"  vantorel-relay host --server HOST:PORT --key KEY --target-port PORT [--protocol "
         u"TCP|UDP]\n"
         u"      Serves the game listening on PORT of this machine as the room KEY of the tunnel\n"
         u"      server whose control endpoint is HOST:PORT.\n"
         u"  vantorel-relay guest --target HOST:PORT [--listen 127.0.0.1:25501]\n"
         u"      Listens on the --listen address and relays every connection to the room's\n"
         u"      public port HOST:PORT.\n"
         u"  vantorel-relay --help | --version\n"
         u"Stops cleanly on Ctrl-C (SIGINT) or SIGTERM.\n"
         u"Exit status: 0 stopped, 1 could not listen, 2 bad arguments.\n";
}

// The last colon splits host from port, so "a:b:80" keeps "a:b" as the host. colon > 0 rejects an
// empty host, and a port of 0, as in "h:0", fails the > 0 test.
bool RelayOptions::isHostPort(const String& text) {
  int colon = text.lastIndexOf(u':');
  return colon > 0 && CommandLine::parsePort(text.mid(colon + 1, text.length()), false) > 0;
}

bool RelayOptions::parse(int argc, const char* const* argv, RelayOptions* out, String* error) {
  CommandLine commandLine;
  if (!commandLine.parse(argc, argv, Array<String>{u"help", u"h"}, error)) return false;
  RelayOptions options;
  options.help = commandLine.takeFlag(u"help") || commandLine.takeFlag(u"h");
  String mode = commandLine.subcommand();
  String value;
  // With help set, neither the mode nor any option is checked.
  if (options.help) {
    *out = options;
    return true;
  }
  if (mode == u"host") {
    options.mode = MODE_HOST;
    if (!commandLine.take(u"server", &options.server) || !isHostPort(options.server)) {
      *error = u"host needs --server HOST:PORT";
      return false;
    }
    if (!commandLine.take(u"key", &options.key) || options.key.isEmpty()) {
      *error = u"host needs --key KEY";
      return false;
    }
    // The assignment inside the condition stores the port while testing it; a negative result from
    // parsePort means an invalid value.
    if (!commandLine.take(u"target-port", &value) ||
        (options.targetPort = CommandLine::parsePort(value, false)) < 0) {
      *error = u"host needs --target-port PORT (1..65535)";
      return false;
    }
    if (commandLine.take(u"protocol", &value)) {
      // Upper-casing makes the match case-insensitive: "udp" becomes "UDP". The message still
      // quotes the text as given.
      options.protocol = value.toUpper();
      if (options.protocol != u"TCP" && options.protocol != u"UDP") {
        *error = u"--protocol must be TCP or UDP, not \"" + value + u"\"";
        return false;
      }
    }
  } else if (mode == u"guest") {
    options.mode = MODE_GUEST;
    if (!commandLine.take(u"target", &options.target) || !isHostPort(options.target)) {
      *error = u"guest needs --target HOST:PORT";
      return false;
    }
    if (commandLine.take(u"listen", &value)) {
      int colon = value.lastIndexOf(u':');
      String host = colon > 0 ? value.left(colon) : String();
      int port =
          colon > 0 ? CommandLine::parsePort(value.mid(colon + 1, value.length()), true) : -1;
      // Only a dotted IPv4 host passes, and an input without a colon fails through port -1.
      if (!net::IpAddress::isDottedQuad(host) || port < 0) {
        *error = u"--listen needs ADDRESS:PORT with a dotted IPv4 address, not \"" + value + u"\"";
        return false;
      }
      options.listen = net::SocketAddress(net::IpAddress(host), port);
    }
  } else if (mode.isEmpty()) {
    *error = u"missing mode: host or guest";
    return false;
  } else {
    *error = u"unknown mode \"" + mode + u"\": host or guest";
    return false;
  }
  // Options given but not read by the chosen mode, such as --key in guest mode, are an error
  // naming the first of them.
  Array<String> unknown = commandLine.untaken();
  if (!unknown.isEmpty()) {
    *error = u"unknown option " + unknown.first() + u" for " + mode;
    return false;
  }
  *out = options;
  return true;
}

}  // namespace server
}  // namespace gt
