// The guest relay's LAN announcement built from an arbitrary room caption (the service's text):
// the name never carries a colour code or a field tag, stays bounded, and the fields end where
// they should.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lang/String.h"
#include "webtask/forward/guest/LanAnnouncement.h"

using gt::core::Binary;
using gt::core::String;
using webtask::LanAnnouncement;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  String utf8 = String::fromUtf8(Binary(data, static_cast<int>(size)));
  std::u16string raw(size / 2, u'\0');
  if (!raw.empty()) std::memcpy(&raw[0], data, raw.size() * 2);
  String units(raw.data(), static_cast<int>(raw.size()));
  for (const String* caption : {&utf8, &units}) {
    const String motd = LanAnnouncement::motd(*caption);
    const String text = LanAnnouncement::text(*caption, 25501);
    const String suffix(LanAnnouncement::SUFFIX);
    if (motd.length() > LanAnnouncement::MAX_CAPTION_LENGTH + suffix.length() ||
        motd.contains(u'\u00A7') || text.indexOf(u"[/MOTD]") != 6 + motd.length() ||
        text.indexOf(u"[AD]") != 13 + motd.length() || !text.endsWith(u"[AD]25501[/AD]") ||
        motd.toLower().contains(u"[/motd]") || motd.toLower().contains(u"[ad]")) {
      std::abort();
    }
    for (char16_t unit : motd) {
      if (unit < 0x20) std::abort();
    }
  }
  return 0;
}
