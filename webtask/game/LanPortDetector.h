#pragma once
// Finds the TCP port on which the game's process has opened its world to the LAN. On Linux the
// answer comes from /proc; the parser for "netstat -ano" text is kept for output in that form.
// Stateless; every function may be called from any thread.

#include "core/lang/String.h"

namespace webtask {

class LanPortDetector {
 public:
  // The port of the first listening TCP socket (IPv4 entries first, then IPv6) that the process
  // holds open, or -1: pid not positive, no such process, or nothing listening.
  static int detect(long long pid);

  // netstat -ano output: the port of the first "TCP ... LISTENING" line of pid, or -1.
  static int parseNetstat(const gt::core::String& output, long long pid);
  // One netstat line: the port when the line is a "TCP ... LISTENING" line of pid (0 when the
  // local address carries no port after its ":"), otherwise -1.
  static int parseNetstatLine(const gt::core::String& line, long long pid);

  // One line of /proc/net/tcp or /proc/net/tcp6: true for a well-formed listening entry (state
  // 0A), filling its local port and socket inode; false for the header and anything else.
  static bool parseProcNetLine(const gt::core::String& line, int* port, unsigned long long* inode);
};

}  // namespace webtask
