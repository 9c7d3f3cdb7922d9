#include "webtask/game/JvmDefaults.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "webtask/game/CommandLineQuote.h"
#include "webtask/game/JavaRuntime.h"

namespace webtask {

using gt::core::String;

const char16_t* const JvmDefaults::CLASSIC =
    u"-Xmx1024M -XX:+UseConcMarkSweepGC -XX:+CMSIncrementalMode -XX:-UseAdaptiveSizePolicy "
    u"-Xincgc";
const char16_t* const JvmDefaults::CURRENT = u"-Xmx1024M -XX:-UseAdaptiveSizePolicy";

namespace {

// Runs of white space count as one space, so a set re-saved by the settings dialog still reads
// as the classic one.
String normalized(const String& text) {
  String out;
  bool space = false;
  for (char16_t unit : text) {
    const bool isSpace = unit == u' ' || (unit >= 9 && unit <= 13);
    if (isSpace) {
      space = !out.isEmpty();
      continue;
    }
    if (space) out += u' ';
    space = false;
    out += unit;
  }
  return out;
}

}  // namespace

bool JvmDefaults::isClassicVersion(const String& javaVersion) {
  // Up to Java 8 the version reads "1.<major>..."; from 9 on it starts with the major number.
  return javaVersion.startsWith(String(u"1.")) && javaVersion.length() > 2 &&
         javaVersion[2] >= u'0' && javaVersion[2] <= u'8' &&
         (javaVersion.length() == 3 || javaVersion[3] < u'0' || javaVersion[3] > u'9');
}

String JvmDefaults::forVersion(const String& javaVersion) {
  return String(isClassicVersion(javaVersion) ? CLASSIC : CURRENT);
}

bool JvmDefaults::isClassicSetting(const String& setting) {
  return normalized(setting) == String(CLASSIC);
}

String JvmDefaults::resolve(const String& setting, const String& javaVersion) {
  return isClassicSetting(setting) ? forVersion(javaVersion) : setting;
}

String JvmDefaults::versionOf(const String& javaExecutable) {
  // Keyed by the path and the program file's time, so a runtime replaced in place is asked again.
  static std::mutex lock;
  static std::map<std::pair<std::string, long long>, String> known;
  const std::string path = javaExecutable.toStdString();
  struct stat st;
  const long long stamp = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
  const auto key = std::make_pair(path, stamp);
  {
    std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(key);
    if (found != known.end()) return found->second;
  }
  const String version = JavaRuntime::parseVersion(
      JavaRuntime::runAndCapture(CommandLineQuote::quote(javaExecutable) + u" -version"));
  if (version.isEmpty()) return version;
  std::lock_guard<std::mutex> guard(lock);
  known[key] = version;
  return version;
}

}  // namespace webtask
