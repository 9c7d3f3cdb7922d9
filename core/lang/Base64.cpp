/*
 * Converts bytes to standard Base64 text and back. Encoding packs each group of three bytes into
 * four alphabet characters. Decoding shifts six bits per character into an accumulator and emits a
 * byte whenever eight are held.
 */
#include "core/lang/Base64.h"

#include <climits>
#include <new>

#include "core/lang/Utf8.h"

namespace gt {
namespace core {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one text byte to its six-bit value; bytes of multi-byte UTF-8 characters also fall through
// to 0.
uint32_t valueOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // outside the alphabet: 0 bits, not an error
}

}  // namespace

String Base64::encode(const uint8_t* data, int count) {
  if (!data || count <= 0) return String();
  // Rejects counts whose output, four characters per started group of three bytes, would not fit
  // in an int.
  if (count > (INT_MAX / 4) * 3 - 3) throw std::bad_alloc();
  String out;
  out.reserve((count + 2) / 3 * 4);
  char16_t quad[4];
  for (int i = 0; i < count; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < count) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < count) v |= data[i + 2];
    quad[0] = static_cast<char16_t>(kAlphabet[(v >> 18) & 63]);
    quad[1] = static_cast<char16_t>(kAlphabet[(v >> 12) & 63]);
    quad[2] = i + 1 < count ? static_cast<char16_t>(kAlphabet[(v >> 6) & 63]) : u'=';
    // A short final group is padded with "=": the two bytes "Ma" give v 0x4D6100, groups 19, 22
    // and 4, so "TWE=".
    quad[3] = i + 2 < count ? static_cast<char16_t>(kAlphabet[v & 63]) : u'=';
    out.append(quad, 4);
  }
  return out;
}

String Base64::encode(const Binary& bytes) {
  return encode(bytes.data(), bytes.length());
}

Binary Base64::decode(const uint8_t* text, int count) {
  if (!text || count <= 0 || count % 4 != 0) return Binary();
  int n = count;
  while (n > 0 && text[n - 1] == '=') --n;
  // Stripping padding leaves n characters carrying n*6 bits; "TWE=" keeps 3, so 18 bits make 2
  // bytes, and the loop bound drops the 2 leftover padding bits.
  int outLength = static_cast<int>(static_cast<long long>(n) * 6 / 8);
  Binary out;
  out.reserve(outLength);
  uint32_t bits = 0;
  int held = 0;
  for (int i = 0; i < n && out.length() < outLength; ++i) {
    bits = (bits << 6) | valueOf(text[i]);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.append(static_cast<uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  return out;
}

Binary Base64::decode(const String& text) {
  Binary bytes = Utf8::encode(text);
  return decode(bytes.data(), bytes.length());
}

}  // namespace core
}  // namespace gt
