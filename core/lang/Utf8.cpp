/*
 * Converts between UTF-8 bytes and UTF-16 units by hand. Decoding checks each lead byte and the
 * narrowed range of its second byte, builds the code point six bits per continuation byte, and
 * splits points above U+FFFF into a surrogate pair. Encoding rejoins pairs and writes one to four
 * bytes per point. Both stage output in a stack buffer and append it in blocks.
 */
#include "core/lang/Utf8.h"

#include <climits>
#include <new>

namespace gt {
namespace core {

namespace {

const char16_t kReplacement = 0xFFFD;

bool inRange(uint8_t b, uint8_t lo, uint8_t hi) {
  return b >= lo && b <= hi;
}

}  // namespace

String Utf8::decode(const uint8_t* data, int count, bool skipBom) {
  if (!data || count <= 0) return String();
  int i = 0;
  if (skipBom && count > 2 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  // Never more units than bytes: a 4-byte sequence gives two units.
  String out;
  out.reserve(count - i);
  char16_t buffer[256];
  int used = 0;
  // Units collect in buffer and go to out in blocks of 256; the last partial block is appended
  // after the loop.
  auto put = [&](char16_t unit) {
    if (used == 256) {
      out.append(buffer, used);
      used = 0;
    }
    buffer[used++] = unit;
  };
  while (i < count) {
    uint8_t b = data[i];
    if (b == 0) break;
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    int need;
    uint32_t cp;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (inRange(b, 0xC2, 0xDF)) {
      need = 1;
      cp = b & 0x1F;
    } else if (inRange(b, 0xE0, 0xEF)) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (inRange(b, 0xF0, 0xF4)) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      put(kReplacement);
      ++i;
      continue;
    }
    // Example: E2 82 AC starts with cp 2, becomes 0x82 and then 0x20AC.
    int j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      // Only the second byte has the narrowed range; later ones are plain continuations.
      uint8_t l = k == 0 ? lo : 0x80;
      uint8_t h = k == 0 ? hi : 0xBF;
      if (j >= count || !inRange(data[j], l, h)) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (data[j] & 0x3F);
    }
    if (!ok) {
      // One replacement for the maximal invalid subsequence; resume at the offending byte.
      put(kReplacement);
      // Example: E0 80 fails at the 80, below the narrowed 0xA0, so one U+FFFD is put and the 80
      // then yields a second one as a bad lead byte.
      i = j;
      continue;
    }
    // Example: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
    i = j;
  }
  out.append(buffer, used);
  return out;
}

String Utf8::decode(const Binary& bytes, bool skipBom) {
  return decode(bytes.data(), bytes.length(), skipBom);
}

Binary Utf8::encode(const char16_t* text, int count) {
  Binary out;
  if (!text || count <= 0) return out;
  // Each unit needs at most three bytes (a pair of units gives four), so count times 3 bounds the
  // output; the check keeps that product from overflowing int.
  if (count > (INT_MAX - 1) / 3) throw std::bad_alloc();
  out.reserve(count * 3);
  uint8_t buffer[256 + 4];
  int used = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t u = text[i];
    if (u == 0) break;
    // Flushing once more than 256 bytes are held leaves room for the up to four bytes the next
    // point adds within the 260-byte buffer.
    if (used > 256) {
      out.append(buffer, used);
      used = 0;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (u <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Example: D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
        // 80.
        u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
      } else {
        u = 0xFFFD;
      }
    }
    if (u < 0x80) {
      buffer[used++] = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
      buffer[used++] = static_cast<uint8_t>(0xC0 | (u >> 6));
      buffer[used++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      buffer[used++] = static_cast<uint8_t>(0xE0 | (u >> 12));
      buffer[used++] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      buffer[used++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else {
      buffer[used++] = static_cast<uint8_t>(0xF0 | (u >> 18));
      buffer[used++] = static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F));
      buffer[used++] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      buffer[used++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    }
  }
  out.append(buffer, used);
  return out;
}

Binary Utf8::encode(const String& text) {
  return encode(text.data(), text.length());
}

}  // namespace core
}  // namespace gt
