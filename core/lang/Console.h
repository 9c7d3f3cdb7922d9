#pragma once
// Console log lines on standard output (trace lines of the forwarding engine, never shown in the
// user interface). Process-wide; every call holds one lock, so lines from different threads
// never interleave. Writing never waits for a stalled reader of standard output: lines it cannot
// take yet are held (bounded) and follow with a later line.

#include <cstddef>

#include "core/lang/String.h"

namespace gt {
namespace core {

class Console {
 public:
  // The text in the local code page (UTF-8 here). Any thread.
  static void print(const String& text);
  // The text followed by CR LF. Any thread.
  static void printLine(const String& text);
  // A log line "<" key "> " message, CR LF. Any thread.
  static void printLog(const String& key, const String& message);
  // Raw bytes, with the same ordering and the same refusal to wait. Any thread.
  static void write(const char* bytes, size_t count);
};

}  // namespace core
}  // namespace gt
