// Decodes arbitrary bytes as a tunnel message payload; whatever decodes must re-encode to a
// payload that decodes completely to the same dictionary.
#include <cstdint>
#include <cstdlib>

#include "core/lang/DictionaryCodec.h"

using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::DictionaryCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  Dictionary<Binary> decoded;
  // A malformed record ends the decode and keeps the entries before it; the re-encoding below
  // holds for both outcomes.
  static_cast<void>(DictionaryCodec::decode(data, static_cast<int>(size), decoded));
  Binary again = DictionaryCodec::encode(decoded);
  Dictionary<Binary> twice;
  if (!DictionaryCodec::decode(again, twice)) std::abort();
  if (!(twice == decoded)) std::abort();
  return 0;
}
