// Decodes arbitrary text as Base64: the output length follows the padding rule, and what was
// decoded encodes to a text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "core/lang/Base64.h"

using gt::core::Base64;
using gt::core::Binary;
using gt::core::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  int n = static_cast<int>(size);
  Binary decoded = Base64::decode(data, n);
  if (n % 4 != 0 && !decoded.isEmpty()) std::abort();
  if (decoded.length() > n * 3 / 4) std::abort();
  if (!(Base64::decode(Base64::encode(decoded)) == decoded)) std::abort();
  // The String path reads the text as UTF-8 first and must not crash either.
  Binary viaText = Base64::decode(String::fromUtf8(reinterpret_cast<const char*>(data), n));
  (void)viaText;
  return 0;
}
