// Decodes arbitrary text as hexadecimal: an even length gives half as many bytes, an odd one
// nothing, and the bytes re-encode to a text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "core/lang/Hex.h"

using gt::core::Binary;
using gt::core::Hex;
using gt::core::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  int n = static_cast<int>(size);
  Binary decoded = Hex::decode(data, n);
  if (decoded.length() != (n % 2 == 0 ? n / 2 : 0)) std::abort();
  String text = Hex::encode(decoded);
  if (text.length() != 2 * decoded.length()) std::abort();
  if (!(Hex::decode(text) == decoded)) std::abort();
  Binary viaText = Hex::decode(String::fromUtf8(reinterpret_cast<const char*>(data), n));
  (void)viaText;
  return 0;
}
