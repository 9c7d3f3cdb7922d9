#include "webtask/game/JavaRuntime.h"

#include "core/util/Wildcard.h"

namespace webtask {

using gt::core::String;

const char16_t* const JavaRuntime::DOWNLOAD_CAPTION = u"JAVA 1.7";
const char16_t* const JavaRuntime::ARCHIVE_PATH = u"/java.zip";

String JavaRuntime::parseVersion(const String& output) {
  int at = output.indexOf(u"java version");
  int skip = 12;
  if (at < 0) {
    at = output.indexOf(u"openjdk version");
    skip = 15;
  }
  if (at < 0) return String();
  int open = output.indexOf(u'"', at + skip);
  if (open < 0) return String();
  int close = output.indexOf(u'"', open + 1);
  // An unclosed quote would hand on the rest of the output as a "version".
  if (close < 0) return String();
  return output.mid(open + 1, close - open - 1);
}

bool JavaRuntime::isSupportedVersion(const String& version) {
  return gt::core::Wildcard::match(version, u"1.7.*");
}

}  // namespace webtask
