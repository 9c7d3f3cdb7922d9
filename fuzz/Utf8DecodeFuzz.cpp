// Decodes arbitrary bytes as UTF-8: never more units than bytes, and the decoded text (where
// every malformed byte run became U+FFFD) survives an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>

#include "core/lang/Utf8.h"

using gt::core::Binary;
using gt::core::String;
using gt::core::Utf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  int n = static_cast<int>(size);
  for (bool skipBom : {true, false}) {
    String text = Utf8::decode(data, n, skipBom);
    if (text.length() > n) std::abort();
    Binary encoded = Utf8::encode(text);
    if (encoded.length() > 3 * text.length()) std::abort();
    if (!(Utf8::decode(encoded, false) == text)) std::abort();
  }
  return 0;
}
