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
    // Nothing is normalised: rebuilding drops at most an empty "?" or "#" (or the "://" of an
    // empty scheme), and the rebuilt text splits into the same parts.
    String rebuilt = url.toString();
    if (rebuilt.length() > text->length()) std::abort();
    if (!text->startsWith(String(u"://")) && !(URL(rebuilt) == url)) std::abort();
    URL::parseQuery(*text);
    Binary decoded = URL::urlDecode(*text);
    // Encoding is lossless: decoding it gives the same bytes back.
    if (URL::urlDecode(URL::urlEncode(decoded)) != decoded) std::abort();
  }
  return 0;
}
