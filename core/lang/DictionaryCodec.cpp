/*
 * Writes and reads the record layout of tunnel message payloads. The encode overloads,
 * appendRecord and appendRecordHead all emit the same marker, key, 0 byte and length, so their
 * output decodes alike. decode walks the records front to back, checks each bound before reading,
 * and fills the dictionary with copies of the value bytes.
 */
#include "core/lang/DictionaryCodec.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/lang/Utf8.h"

namespace gt {
namespace core {

namespace {

const uint8_t kMarker[4] = {0xDA, 0xDA, 0x00, 0x00};

void putLength(Binary& out, int value) {
  // Least significant byte first, so 300 becomes 2C 01 00 00.
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  out.append(bytes, 4);
}

}  // namespace

void DictionaryCodec::encode(const Dictionary<Binary>& dictionary, Binary& out) {
  out.clear();
  for (const auto& entry : dictionary) {
    Binary key = Utf8::encode(entry.first);
    out.append(kMarker, 4);
    out.append(key);
    out.append(static_cast<uint8_t>(0));
    // A key of 3 bytes and a value of 5 bytes give a record of 4 + 3 + 1 + 4 + 5 = 17 bytes.
    putLength(out, entry.second.length());
    out.append(entry.second);
  }
}

void DictionaryCodec::appendRecordHead(Binary& out, const char* key, int valueLength) {
  out.append(kMarker, 4);
  out.append(key);
  out.append(static_cast<uint8_t>(0));
  putLength(out, valueLength);
}

void DictionaryCodec::appendRecord(Binary& out, const char* key, const void* value, int length) {
  appendRecordHead(out, key, length);
  out.append(value, length);
}

Binary DictionaryCodec::encode(const Dictionary<Binary>& dictionary) {
  Binary out;
  encode(dictionary, out);
  return out;
}

bool DictionaryCodec::decode(const uint8_t* data, int count, Dictionary<Binary>& out) {
  out.clear();
  // Null or empty input counts as a valid empty message, so the result is true with out empty.
  if (!data || count <= 0) return true;
  int pos = 0;
  while (pos < count) {
    int left = count - pos;
    if (left < 4 || std::memcmp(data + pos, kMarker, 4) != 0) return false;
    const uint8_t* keyStart = data + pos + 4;
    // The key's terminating 0 is searched for only within the remaining bytes, so a key without
    // one ends the parse instead of reading past the buffer.
    const void* zero = std::memchr(keyStart, 0, static_cast<size_t>(left - 4));
    if (!zero) return false;
    int keyLength = static_cast<int>(static_cast<const uint8_t*>(zero) - keyStart);
    int lengthAt = pos + 4 + keyLength + 1;
    // Four length bytes must follow the 0.
    if (count - lengthAt < 4) return false;
    const uint8_t* p = data + lengthAt;
    // Assembled in little-endian order. Lengths of 2^31 and above turn negative as int32_t and are
    // refused by the next check.
    int32_t valueLength =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    int valueAt = lengthAt + 4;
    // Checked against what remains before anything is allocated.
    if (valueLength < 0 || valueLength > count - valueAt) return false;
    String key = Utf8::decode(keyStart, keyLength, false);
    out.set(key, Binary(data + valueAt, valueLength));
    // The next record starts right after this value, so records must be packed with no gap between
    // them.
    pos = valueAt + valueLength;
  }
  return true;
}

bool DictionaryCodec::decode(const Binary& bytes, Dictionary<Binary>& out) {
  return decode(bytes.data(), bytes.length(), out);
}

}  // namespace core
}  // namespace gt
