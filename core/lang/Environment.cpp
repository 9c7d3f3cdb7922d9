#include "core/lang/Environment.h"

#include <unistd.h>

#include <cstdlib>

#include "core/lang/Path.h"

namespace gt {
namespace core {

namespace {

String envText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? String() : String::fromUtf8(value);
}

}  // namespace

String Environment::getProgramFile() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return String();
  return String::fromUtf8(buf, static_cast<int>(n));
}

String Environment::getProgramDirectory() {
  return Path::getDirectory(getProgramFile());
}

String Environment::getCommonAppDataDirectory() {
  String dir = envText("XDG_DATA_HOME");
  // A relative value is to be ignored, as the base-directory convention says.
  if (!dir.isEmpty() && dir.startsWith(u"/")) return dir;
  String home = envText("HOME");
  if (home.isEmpty()) return String();
  home.trimEnd(u'/');
  return home + u"/.local/share";
}

String Environment::getTempDirectory() {
  String dir = envText("TMPDIR");
  dir.trimEnd(u'/');
  // A root or empty value would turn later joins into relative paths.
  if (dir.isEmpty()) dir = u"/tmp";
  return dir;
}

}  // namespace core
}  // namespace gt
