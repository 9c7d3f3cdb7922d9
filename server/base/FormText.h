#pragma once
// The web side's reading of what users send: form fields, strict numbers, and texts that others
// will see. Plain functions on text; any thread.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace server {

class FormText {
 public:
  // The fields of a URL-encoded form ("a=1&b=2"; "+" is a space, a "%" without two hex digits
  // is kept as it is). False when a name or value holds a NUL, which would otherwise cut it
  // short ("pwd=secret%00anything" is not "secret").
  [[nodiscard]] static bool parse(const core::String& text, core::Dictionary<core::String>* out);
  // The same for a request body, which must not hold a raw NUL either.
  [[nodiscard]] static bool parse(const core::Binary& body, core::Dictionary<core::String>* out);
  // A signed decimal of at most 18 digits and nothing else ("1e3", " 1" and "" are not numbers).
  [[nodiscard]] static bool number(const core::String& text, long long* out);
  // text without the characters that turn the direction of the text around them (U+202A to
  // U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C): a name or message could otherwise show
  // reversed, or make what follows it on the same line read differently.
  static core::String withoutDirectionMarks(const core::String& text);
};

}  // namespace server
}  // namespace gt
