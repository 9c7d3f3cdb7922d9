#pragma once
// The byte encoding of a Dictionary<Binary>, the payload of every tunnel message: per entry
// the marker DA DA 00 00, the UTF-8 key, a 0 byte, a 32-bit little-endian length, the value.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"

namespace gt {
namespace core {

class DictionaryCodec {
 public:
  // Clears out, then appends one record per entry in iteration order.
  static void encode(const Dictionary<Binary>& dictionary, Binary& out);
  static Binary encode(const Dictionary<Binary>& dictionary);
  // One record appended to out, for writers that build a message without a dictionary. key is
  // UTF-8 without 0 bytes. appendRecordHead writes all but the value, which the caller sends
  // right after (so a large value need not be copied into out).
  static void appendRecord(Binary& out, const char* key, const void* value, int length);
  static void appendRecordHead(Binary& out, const char* key, int valueLength);
  // Clears out and parses records from the start, never throwing. Stops silently at the first
  // record that is not well formed, keeping the entries before it; a repeated key replaces the
  // earlier value. A length larger than what remains is refused before any allocation.
  // Returns true when every byte formed a valid record.
  [[nodiscard]] static bool decode(const uint8_t* data, int count, Dictionary<Binary>& out);
  [[nodiscard]] static bool decode(const Binary& bytes, Dictionary<Binary>& out);
};

}  // namespace core
}  // namespace gt
