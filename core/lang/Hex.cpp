/*
 * Converts bytes to and from upper-case hexadecimal text by looking up each nibble. The String
 * overload of decode converts the text to UTF-8 bytes first, so the byte decoder does all the
 * parsing.
 */
#include "core/lang/Hex.h"

#include <climits>
#include <new>

#include "core/lang/Utf8.h"

namespace gt {
namespace core {

namespace {

const char kDigits[] = "0123456789ABCDEF";

uint8_t nibble(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;  // any other character counts as 0
}

}  // namespace

String Hex::encode(const uint8_t* data, int count) {
  if (!data || count <= 0) return String();
  // Keeps count * 2 within int, so the reserved length and the result length cannot overflow.
  if (count > INT_MAX / 2 - 1) throw std::bad_alloc();
  String out;
  out.reserve(count * 2);
  for (int i = 0; i < count; ++i) {
    // Byte 0xA7 gives 'A' from 0xA7 >> 4 = 10 and '7' from 0xA7 & 15 = 7.
    char16_t pair[2] = {static_cast<char16_t>(kDigits[data[i] >> 4]),
                        static_cast<char16_t>(kDigits[data[i] & 15])};
    out.append(pair, 2);
  }
  return out;
}

String Hex::encode(const Binary& bytes) {
  return encode(bytes.data(), bytes.length());
}

Binary Hex::decode(const uint8_t* text, int count) {
  // Null, empty and odd-length input all give an empty Binary.
  if (!text || count <= 0 || count % 2 != 0) return Binary();
  Binary out;
  out.resize(count / 2);
  uint8_t* p = out.data();
  for (int i = 0; i < count / 2; ++i)
    p[i] = static_cast<uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  return out;
}

Binary Hex::decode(const String& text) {
  Binary bytes = Utf8::encode(text);
  return decode(bytes.data(), bytes.length());
}

}  // namespace core
}  // namespace gt
