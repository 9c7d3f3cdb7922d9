#include "core/lang/Console.h"

#include <cstdio>

#include "core/lang/CriticalSection.h"
#include "core/lang/LockGuard.h"

namespace gt {
namespace core {

namespace {

// Never destroyed: threads may still log while static objects are torn down at exit.
CriticalSection& consoleLock() {
  static CriticalSection* lock = new CriticalSection;
  return *lock;
}

void write(const String& text, bool newLine) {
  const Binary bytes = text.toLocal();
  LockGuard guard(consoleLock());
  // "%s": the text ends at its first 0 byte, as any C text does.
  std::fputs(bytes.c_str(), stdout);
  if (newLine) std::fputs("\r\n", stdout);
  // Flushed per call so that a line is complete in a pipe or file even if the process dies next.
  std::fflush(stdout);
}

}  // namespace

void Console::print(const String& text) {
  write(text, false);
}

void Console::printLine(const String& text) {
  write(text, true);
}

void Console::printLog(const String& key, const String& message) {
  write(u"<" + key + u"> " + message, true);
}

}  // namespace core
}  // namespace gt
