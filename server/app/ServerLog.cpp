#include "server/app/ServerLog.h"

#include <cstdio>
#include <mutex>

#include "core/lang/Console.h"

namespace gt {
namespace server {

namespace {
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void ServerLog::line(const core::String& component, const core::String& text) {
  std::string out = "[" + component.toStdString() + "] " + text.toStdString() + "\n";
  // The server's loop relays every room: a stalled reader of its output must not stop it.
  core::Console::write(out.data(), out.size());
}

void ServerLog::error(const core::String& text) {
  std::string out = text.toStdString() + "\n";
  std::lock_guard<std::mutex> guard(logLock());
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace server
}  // namespace gt
