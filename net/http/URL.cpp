/*
 * Splits address text into protocol, host, path, query and fragment by scanning for separators,
 * and rebuilds text from those parts. Also percent-encodes and decodes bytes for query strings,
 * which are built from and parsed into dictionaries.
 */
#include "net/http/URL.h"

#include "core/lang/Strings.h"

namespace gt {
namespace net {

using core::Binary;
using core::Dictionary;
using core::String;

namespace {

// Index of the first unit of text at or after start that is one of the given stoppers, or the
// text's length.
int findFirstOf(const String& text, int start, const char16_t* stoppers) {
  // Checks each unit against every stopper in turn; a start at or past the end returns the length.
  for (int i = start; i < text.length(); ++i) {
    for (const char16_t* s = stoppers; *s; ++s)
      if (text[i] == *s) return i;
  }
  return text.length();
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // Any other character counts as 0, so "%G1" decodes to the byte 1.
  return 0;
}

}  // namespace

URL::URL(const String& text) {
  int pos = 0;
  int scheme = text.indexOf(String(u"://"));
  if (scheme >= 0 && findFirstOf(text, 0, u"/?#") > scheme) {
    protocol = text.mid(0, scheme);
    pos = scheme + 3;
  }
  int stop = findFirstOf(text, pos, u"/?#");
  host = text.mid(pos, stop - pos);
  if (stop < text.length() && text[stop] == u'/') {
    pos = stop;
    // The path search skips the leading "/" and stops only at "?" or "#".
    stop = findFirstOf(text, pos + 1, u"?#");
    path = text.mid(pos, stop - pos);
  }
  if (stop < text.length() && text[stop] == u'?') {
    pos = stop + 1;
    stop = findFirstOf(text, pos, u"#");
    query = text.mid(pos, stop - pos);
  }
  if (stop < text.length() && text[stop] == u'#') fragment = text.mid(stop + 1, text.length());
}

const URL& URL::empty() {
  static const URL kEmpty;
  return kEmpty;
}

String URL::toString() const {
  return toString(true, true, true, true, true);
}

String URL::toString(bool withProtocol, bool withHost, bool withPath, bool withQuery,
                     bool withFragment) const {
  String out;
  if (withProtocol && !protocol.isEmpty()) out.append(protocol).append(u"://");
  if (withHost) out.append(host);
  if (withPath) out.append(path);
  if (withQuery && !query.isEmpty()) out.append(u'?').append(query);
  if (withFragment && !fragment.isEmpty()) out.append(u'#').append(fragment);
  return out;
}

bool URL::operator==(const URL& other) const {
  return protocol == other.protocol && host == other.host && path == other.path &&
         query == other.query && fragment == other.fragment;
}

String URL::urlEncode(const Binary& bytes) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  // Three units per byte is the most any byte can take.
  out.reserve(bytes.length() * 3);
  for (uint8_t b : bytes) {
    bool keep =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.';
    if (keep) {
      out.append(static_cast<char16_t>(b));
    } else {
      // A space (0x20) becomes "%20", built from its high and low four bits.
      out.append(u'%').append(kHex[b >> 4]).append(kHex[b & 15]);
    }
  }
  return out;
}

Binary URL::urlDecode(const String& text) {
  Binary out;
  int n = text.length();
  for (int i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (c == u'+') {
      out.append(static_cast<uint8_t>(' '));
    } else if (c == u'%') {
      // Fewer than two units follow the "%": for "a%4" decoding stops after "a".
      if (n - i - 1 < 2) break;
      out.append(static_cast<uint8_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      out.append(static_cast<uint8_t>(c & 0xFF));
    }
  }
  return out;
}

String URL::buildQuery(const Dictionary<String>& values) {
  String out;
  for (const auto& item : values) {
    if (!out.isEmpty()) out.append(u'&');
    // Names and values are encoded as UTF-8 first, so {"a b": "1"} gives "a%20b=1".
    out.append(urlEncode(item.first.toUtf8())).append(u'=').append(urlEncode(item.second.toUtf8()));
  }
  return out;
}

Dictionary<String> URL::parseQuery(const String& text) {
  Dictionary<String> out;
  core::Strings pieces(text, String(u"&"));
  for (const String& piece : pieces) {
    int eq = piece.indexOf(u'=');
    String name = eq < 0 ? piece : piece.mid(0, eq);
    // A piece without "=" becomes a name with an empty value.
    String value = eq < 0 ? String() : piece.mid(eq + 1, piece.length());
    out.set(String::fromUtf8(urlDecode(name)), String::fromUtf8(urlDecode(value)));
  }
  return out;
}

}  // namespace net
}  // namespace gt
