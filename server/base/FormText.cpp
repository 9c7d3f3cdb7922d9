/*
 * Decodes URL-encoded form bodies into a dictionary, parses strict signed decimals, and strips
 * bidirectional control characters from text. parse refuses a raw NUL in the body and, after
 * decoding, any NUL in a name or value, and in that case leaves the dictionary empty. It splits
 * the body at "&", splits each piece at its first "=", percent-decodes both halves, and reads them
 * as UTF-8.
 */
#include "server/base/FormText.h"

namespace gt {
namespace server {

using core::Binary;
using core::Dictionary;
using core::String;

namespace {

bool holdsNul(const Binary& bytes) {
  for (int i = 0; i < bytes.length(); ++i) {
    if (bytes[i] == 0) return true;
  }
  return false;
}

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes bytes [begin, end): "+" is a space, "%" with two hex digits a byte, and a "%"
// without them stays as it is.
Binary decode(const uint8_t* begin, const uint8_t* end) {
  Binary out;
  for (const uint8_t* at = begin; at < end; ++at) {
    if (*at == '+') {
      out.append(static_cast<uint8_t>(' '));
    } else if (*at == '%' && end - at > 2 && hexValue(at[1]) >= 0 && hexValue(at[2]) >= 0) {
      out.append(static_cast<uint8_t>(hexValue(at[1]) * 16 + hexValue(at[2])));
      at += 2;
    } else {
      out.append(*at);
    }
  }
  return out;
}

bool isDirectionMark(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

}  // namespace

bool FormText::parse(const String& text, Dictionary<String>* out) {
  return parse(text.toUtf8(), out);
}

bool FormText::parse(const Binary& body, Dictionary<String>* out) {
  out->clear();
  if (holdsNul(body)) return false;
  const uint8_t* at = body.begin();
  const uint8_t* const end = body.end();
  while (at < end) {
    const uint8_t* pieceEnd = at;
    while (pieceEnd < end && *pieceEnd != '&') ++pieceEnd;
    const uint8_t* eq = at;
    while (eq < pieceEnd && *eq != '=') ++eq;
    const Binary name = decode(at, eq);
    // A piece without "=" gives an empty value: "a&b=2" yields a = "" and b = "2".
    const Binary value = eq < pieceEnd ? decode(eq + 1, pieceEnd) : Binary();
    if (holdsNul(name) || holdsNul(value)) {
      out->clear();
      return false;
    }
    // Empty pieces, from "&&" or a trailing "&", add nothing.
    if (pieceEnd > at) out->set(String::fromUtf8(name), String::fromUtf8(value));
    at = pieceEnd + 1;
  }
  return true;
}

bool FormText::number(const String& text, long long* out) {
  int i = 0;
  const bool negative = text.length() > 0 && text[0] == u'-';
  if (negative) i = 1;
  // A lone "-" or an empty text fails here, and the limit of 18 digits keeps value below 10^18,
  // inside long long.
  if (i >= text.length() || text.length() - i > 18) return false;
  long long value = 0;
  for (; i < text.length(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  *out = negative ? -value : value;
  return true;
}

// Every mark listed lies in the Basic Multilingual Plane, so checking single UTF-16 units catches
// each one.
String FormText::withoutDirectionMarks(const String& text) {
  String out;
  for (char16_t c : text) {
    if (!isDirectionMark(c)) out += c;
  }
  return out;
}

}  // namespace server
}  // namespace gt
