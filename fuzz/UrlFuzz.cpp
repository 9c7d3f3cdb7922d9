// URL parsing, rebuilding and the query helpers on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lang/String.h"
#include "net/http/URL.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::URL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // Raw code units as well as UTF-8, so that every 16-bit value reaches the decoders.
  String utf8 = String::fromUtf8(Binary(data, static_cast<int>(size)));
  std::u16string raw(size / 2, u'\0');
  if (!raw.empty()) std::memcpy(&raw[0], data, raw.size() * 2);
  String units(raw.data(), static_cast<int>(raw.size()));
  for (const String* text : {&utf8, &units}) {
    URL url(*text);
    // Nothing is dropped or normalised: the parts rebuild the text unless it began with an
    // empty scheme ("://").
    if (!text->startsWith(String(u"://")) && url.toString() != *text) std::abort();
    URL again(url.toString());
    if (!text->startsWith(String(u"://")) && !(again == url)) std::abort();
    URL::parseQuery(*text);
    Binary decoded = URL::urlDecode(*text);
    // Encoding is lossless: decoding it gives the same bytes back.
    if (URL::urlDecode(URL::urlEncode(decoded)) != decoded) std::abort();
  }
  return 0;
}
