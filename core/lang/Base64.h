#pragma once
// Base64 text form of bytes: standard alphabet, "=" padding, no line breaks.

#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Base64 {
 public:
  static String encode(const Binary& bytes);
  static String encode(const uint8_t* data, int count);
  // The text is read as UTF-8; a length that is not a multiple of 4 gives an empty Binary;
  // trailing "=" are dropped; characters outside the alphabet decode as 0 bits.
  static Binary decode(const String& text);
  static Binary decode(const uint8_t* text, int count);
};

}  // namespace core
}  // namespace gt
