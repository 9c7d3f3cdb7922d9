/*
 * Turns the tunnel's command-line options into a TunnelOptions value. fromCommandLine takes each
 * option and checks it; for every --room it runs parseRoom and compares the new room with those
 * already kept, and it fills *out only when all of them pass. usage gives the matching help lines.
 */
#include "server/tunnel/TunnelOptions.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

String TunnelOptions::usage() {
  return u"Tunnel options:\n"
         u"  --tunnel-port N         control port for host agents (default 7001, 0 picks one)\n"
         u"  --address A             IPv4 address to listen on (default 0.0.0.0)\n"
         u"  --room KEY=PORT[/udp]   serve a room: its tunnel key and public port (repeatable;\n"
         u"                          TCP unless /udp is given)\n";
}

bool TunnelOptions::parseRoom(const String& text, RoomConfig* out) {
  // The last '=' splits key from port, so a key may itself hold '=': "a=b=7000" gives key "a=b"
  // and port 7000. A result of zero or less rejects both a missing '=' and an empty key.
  int eq = text.lastIndexOf(u'=');
  if (eq <= 0) return false;
  RoomConfig room;
  room.key = text.left(eq);
  String port = text.mid(eq + 1, text.length());
  int slash = port.indexOf(u'/');
  // The suffix is lowercased, so "7000/UDP" makes a UDP room; "/tcp" is only dropped, and any
  // other suffix fails.
  if (slash >= 0) {
    String kind = port.mid(slash + 1, port.length()).toLower();
    if (kind == u"udp") {
      room.udp = true;
    } else if (kind != u"tcp") {
      return false;
    }
    port = port.left(slash);
  }
  room.port = CommandLine::parsePort(port, false);
  // A negative result from parsePort means the text was not an acceptable port.
  if (room.port < 0) return false;
  // Any space or control character in the key rejects the room; this runs only once the port has
  // parsed.
  for (char16_t c : room.key) {
    if (c <= u' ') return false;
  }
  // out may be null, so the call also works as a plain validity test.
  if (out) *out = room;
  return true;
}

bool TunnelOptions::fromCommandLine(CommandLine& commandLine, TunnelOptions* out, String* error) {
  TunnelOptions options;
  String value;
  if (commandLine.take(u"tunnel-port", &value)) {
    options.tunnelPort = CommandLine::parsePort(value, true);
    if (options.tunnelPort < 0) {
      *error = u"--tunnel-port needs a port number 0..65535, not \"" + value + u"\"";
      return false;
    }
  }
  if (commandLine.take(u"address", &value)) {
    if (!net::IpAddress::isDottedQuad(value)) {
      *error = u"--address needs a dotted IPv4 address, not \"" + value + u"\"";
      return false;
    }
    options.address = net::IpAddress(value);
  }
  for (const String& text : commandLine.takeAll(u"room")) {
    RoomConfig room;
    if (!parseRoom(text, &room)) {
      *error = u"--room needs KEY=PORT or KEY=PORT/udp, not \"" + text + u"\"";
      return false;
    }
    // Each new room is checked against all earlier ones: keys must all differ, while a port may
    // repeat across protocols, e.g. k1=7000 and k2=7000/udp both pass.
    for (const RoomConfig& other : options.rooms) {
      if (other.key == room.key) {
        *error = u"--room key \"" + room.key + u"\" given twice";
        return false;
      }
      if (other.port == room.port && other.udp == room.udp) {
        *error = u"--room port " + String::valueOf(room.port) + u" given twice";
        return false;
      }
    }
    options.rooms.append(room);
  }
  *out = options;
  return true;
}

}  // namespace server
}  // namespace gt
