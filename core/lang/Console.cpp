#include "core/lang/Console.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "core/lang/CriticalSection.h"
#include "core/lang/LockGuard.h"

namespace gt {
namespace core {

namespace {

// Lines held back while standard output cannot take them; beyond this they are dropped.
const size_t PENDING_LIMIT = 256 * 1024;

struct ConsoleState {
  CriticalSection lock;
  std::string pending;
  long long dropped = 0;
};

// Never destroyed: threads may still log while static objects are torn down at exit.
ConsoleState& state() {
  static ConsoleState* s = new ConsoleState;
  return *s;
}

// Writes as much of text as standard output takes without waiting; the bytes written.
size_t writeWithoutWaiting(const char* text, size_t count) {
  size_t done = 0;
  while (done < count) {
    pollfd p = {1, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) break;
    // A ready pipe takes at least one page at once; more may still wait for the reader.
    size_t step = count - done;
    if (step > 4096) step = 4096;
    const ssize_t n = ::write(1, text + done, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

void Console::write(const char* bytes, size_t count) {
  ConsoleState& s = state();
  LockGuard guard(s.lock);
  // Standard output may be a pipe whose reader stalls: a log line must never block the thread
  // that writes it (a relay loop). What cannot go out now waits here, in order, and goes with
  // the next line that finds the output ready; past the bound, lines are dropped and counted.
  if (!s.pending.empty()) {
    s.pending.erase(0, writeWithoutWaiting(s.pending.data(), s.pending.size()));
    if (s.pending.empty() && s.dropped > 0) {
      const std::string note = "(" + std::to_string(s.dropped) + " log lines dropped)\r\n";
      s.dropped = 0;
      s.pending = note.substr(writeWithoutWaiting(note.data(), note.size()));
    }
  }
  size_t done = 0;
  if (s.pending.empty()) done = writeWithoutWaiting(bytes, count);
  if (done == count) return;
  if (s.pending.size() + (count - done) > PENDING_LIMIT) {
    ++s.dropped;
    return;
  }
  s.pending.append(bytes + done, count - done);
}

namespace {

void writeText(const String& text, bool newLine) {
  Binary bytes = text.toLocal();
  // "%s": the text ends at its first 0 byte, as any C text does.
  Binary line(bytes.c_str(), static_cast<int>(std::char_traits<char>::length(bytes.c_str())));
  if (newLine) line.append("\r\n");
  Console::write(line.c_str(), static_cast<size_t>(line.length()));
}

}  // namespace

void Console::print(const String& text) {
  writeText(text, false);
}

void Console::printLine(const String& text) {
  writeText(text, true);
}

void Console::printLog(const String& key, const String& message) {
  writeText(u"<" + key + u"> " + message, true);
}

}  // namespace core
}  // namespace gt
