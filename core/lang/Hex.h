#pragma once
// Hexadecimal text form of bytes: two upper-case digits per byte, high nibble first.

#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Hex {
 public:
  static String encode(const Binary& bytes);
  static String encode(const uint8_t* data, int count);
  // The text is read as UTF-8; an odd number of bytes gives an empty Binary; characters other
  // than 0-9, A-F, a-f count as 0.
  static Binary decode(const String& text);
  static Binary decode(const uint8_t* text, int count);
};

}  // namespace core
}  // namespace gt
