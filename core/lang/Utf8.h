#pragma once
// The project's own UTF-8 codec between String (UTF-16) and bytes.

#include <cstdint>

#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Utf8 {
 public:
  // Malformed input becomes U+FFFD per maximal invalid subsequence; decoding stops at the
  // first 0 byte; with skipBom, a leading EF BB BF is skipped when count > 2.
  static String decode(const uint8_t* data, int count, bool skipBom = true);
  static String decode(const Binary& bytes, bool skipBom = true);
  // No byte-order mark; stops at the first 0 unit; an unpaired surrogate becomes U+FFFD.
  static Binary encode(const char16_t* text, int count);
  static Binary encode(const String& text);
};

}  // namespace core
}  // namespace gt
