/*
 * Writes the server's log lines: line goes to the console tagged with its component, error goes to
 * stderr under a process-wide mutex, and refusal throttles repeated refusals. For each component
 * and kind, refusal writes at most one line per REFUSAL_PERIOD_MS, counts the lines it held back,
 * and reports that count in the next line it writes.
 */
#include "server/base/ServerLog.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "core/lang/Console.h"

namespace gt {
namespace server {

namespace {
// A function-local static is created on first use, so the lock exists before any caller needs it.
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}
struct RefusalCount {
  std::chrono::steady_clock::time_point lastWritten;
  long long suppressed = 0;
};

}  // namespace

void ServerLog::line(const core::String& component, const core::String& text) {
  std::string out = "[" + component.toStdString() + "] " + text.toStdString() + "\n";
  // The server's loop relays every room: a stalled reader of its output must not stop it.
  core::Console::write(out.data(), out.size());
}

void ServerLog::error(const core::String& text) {
  std::string out = text.toStdString() + "\n";
  // fflush pushes each error out at once, even when stderr is buffered.
  std::lock_guard<std::mutex> guard(logLock());
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void ServerLog::refusal(const core::String& component, const core::String& kind,
                        const core::String& detail) {
  static std::mutex lock;
  static std::map<std::string, RefusalCount> counts;
  const auto now = std::chrono::steady_clock::now();
  // The "\n" separator keeps pairs such as "ab"/"c" and "a"/"bc" apart.
  const std::string key = component.toStdString() + "\n" + kind.toStdString();
  long long suppressed = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto found = counts.find(key);
    if (found != counts.end()) {
      RefusalCount& count = found->second;
      // The first refusal of a kind is written at once; later ones within the period are only
      // counted.
      if (now - count.lastWritten < std::chrono::milliseconds(REFUSAL_PERIOD_MS)) {
        ++count.suppressed;
        return;
      }
      suppressed = count.suppressed;
      count.suppressed = 0;
      count.lastWritten = now;
    } else {
      counts[key].lastWritten = now;
    }
  }
  core::String text = u"refused: " + kind;
  if (!detail.isEmpty()) text += u" (" + detail + u")";
  // With three held back the line reads "refused: kind (detail); 3 more of this kind since the
  // last line".
  if (suppressed > 0)
    text += u"; " + core::String::valueOf(suppressed) + u" more of this kind since the last line";
  line(component, text);
}

}  // namespace server
}  // namespace gt
