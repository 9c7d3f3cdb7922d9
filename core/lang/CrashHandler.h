#pragma once

namespace gt {
namespace core {

// The last word of a crashing process: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it appends
// "Error Code:<signal>, Error Address:<fault address>" (lower-case hex) to "assert.log" with the
// program file as the file and 0 as the line, then lets the signal's default action end the
// process. Installed once by a program's main; process-wide.
class CrashHandler {
 public:
  // Installs the handlers (and an alternate signal stack for the calling thread, so that a stack
  // overflow is reported too). Returns false if any handler could not be installed. Call from
  // main before other threads start.
  static bool install();

  // "Error Code:%1, Error Address:%2" for the given values into buf (0-terminated, cut to size).
  static void formatReport(int code, unsigned long long address, char* buf, unsigned long size);
};

}  // namespace core
}  // namespace gt
