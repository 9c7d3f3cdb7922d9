#include "webtask/forward/guest/LanAnnouncement.h"

using gt::core::String;

namespace webtask {

namespace {

// Each one would close a field or open another when it stood inside the name.
const char16_t* const FIELD_TAGS[] = {u"[/MOTD]", u"[MOTD]", u"[/AD]", u"[AD]"};
const char16_t SECTION_SIGN = u'\u00A7';
// Longer captions are cut to this before the passes below, so their cost stays bounded.
const int MAX_INPUT_LENGTH = 1024;

bool isControl(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

// Drops "§x" pairs (a lone trailing "§" too); control characters become spaces.
String withoutCodes(const String& text) {
  String out;
  for (int i = 0; i < text.length(); ++i) {
    const char16_t unit = text[i];
    if (unit == SECTION_SIGN) {
      ++i;
      continue;
    }
    // A line break between two words keeps them apart.
    out.append(isControl(unit) ? u' ' : unit);
  }
  return out;
}

// Drops every field tag, compared without regard to ASCII case.
String withoutTags(const String& text) {
  String out = text;
  for (const char16_t* tag : FIELD_TAGS) {
    const String lowerTag = String(tag).toLower();
    for (int at = out.toLower().indexOf(lowerTag); at >= 0; at = out.toLower().indexOf(lowerTag))
      out.erase(at, lowerTag.length());
  }
  return out;
}

bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

const char16_t* const LanAnnouncement::SUFFIX = u" - Vantorel";

String LanAnnouncement::cleanCaption(const String& caption) {
  String text = caption.left(MAX_INPUT_LENGTH);
  // Removing a code can join the pieces of a tag, and removing a tag can join "§" to a letter:
  // repeat until neither pass changes anything (each pass that does shortens the text).
  for (;;) {
    const String next = withoutTags(withoutCodes(text));
    if (next == text) break;
    text = next;
  }
  text.trim();
  if (text.length() > MAX_CAPTION_LENGTH) {
    int count = MAX_CAPTION_LENGTH;
    if (isHighSurrogate(text[count - 1])) --count;
    text.truncate(count);
    text.trimEnd();
  }
  return text;
}

String LanAnnouncement::motd(const String& caption) {
  const String clean = cleanCaption(caption);
  return clean.isEmpty() ? String(u"Vantorel") : clean + SUFFIX;
}

String LanAnnouncement::text(const String& caption, int port) {
  if (port < 1 || port > 65535) return String();
  return u"[MOTD]" + motd(caption) + u"[/MOTD][AD]" + String::valueOf(port) + u"[/AD]";
}

}  // namespace webtask
