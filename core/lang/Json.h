#pragma once
// One-call JSON parsing and writing, each with a local JsonParser or JsonBuilder. Any thread.

#include "core/lang/Any.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Json {
 public:
  // True only if the text parses and its top value is an object, which is then moved into *out
  // (the form used for web API replies). On failure *out is untouched.
  static bool parse(const String& text, Dictionary<Any>* out);
  // True only if the top value is an array.
  static bool parse(const String& text, Array<Any>* out);
  // Any value.
  static bool parse(const String& text, Any* out);

  // Clears *out and writes the value; false when some nested value holds a type JSON cannot
  // express (the text up to there stays in *out).
  static bool write(const Dictionary<Any>& value, String* out, bool pretty = false);
  static bool write(const Array<Any>& value, String* out, bool pretty = false);
  static bool write(const Any& value, String* out, bool pretty = false);

  // The text of write(), whatever its result.
  static String toText(const Dictionary<Any>& value, bool pretty = false);
  static String toText(const Array<Any>& value, bool pretty = false);
  static String toText(const Any& value, bool pretty = false);
};

}  // namespace core
}  // namespace gt
