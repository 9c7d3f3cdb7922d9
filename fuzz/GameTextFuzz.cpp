// The game integration's text parsers on arbitrary input: netstat output, /proc/net/tcp entries,
// Java version texts and file-name checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lang/String.h"
#include "webtask/game/GameFileName.h"
#include "webtask/game/JavaRuntime.h"
#include "webtask/game/LanPortDetector.h"

using gt::core::Binary;
using gt::core::String;
using webtask::GameFileName;
using webtask::JavaRuntime;
using webtask::LanPortDetector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  String utf8 = String::fromUtf8(Binary(data, static_cast<int>(size)));
  std::u16string raw(size / 2, u'\0');
  if (!raw.empty()) std::memcpy(&raw[0], data, raw.size() * 2);
  String units(raw.data(), static_cast<int>(raw.size()));
  for (const String* text : {&utf8, &units}) {
    int port = LanPortDetector::parseNetstat(*text, 4242);
    if (port < -1 || port > 65535) std::abort();
    int procPort = -1;
    unsigned long long inode = 0;
    if (LanPortDetector::parseProcNetLine(*text, &procPort, &inode) &&
        (procPort < 0 || procPort > 65535)) {
      std::abort();
    }
    String version = JavaRuntime::parseVersion(*text);
    // The version lies between quotes, so it never holds one.
    if (version.contains(u'"') || version.length() > text->length()) std::abort();
    if (GameFileName::isSafe(*text) &&
        (text->contains(u'/') || text->contains(u'\\') || *text == u"..")) {
      std::abort();
    }
  }
  return 0;
}
