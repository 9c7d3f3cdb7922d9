/*
 * Wraps JsonParser and JsonBuilder in single calls. Each parse builds a parser on the stack, opens
 * the text and parses it into an Any. Each write or toText makes a builder, begins it with the
 * pretty flag and writes. The typed parse overloads check the top value's type before moving it
 * out, and toText discards the builder's result.
 */
#include "core/lang/Json.h"

#include <utility>

#include "core/lang/JsonBuilder.h"
#include "core/lang/JsonParser.h"

namespace gt {
namespace core {

namespace {

template <class T>
bool writeWith(const T& value, String* out, bool pretty) {
  JsonBuilder builder;
  builder.begin(pretty);
  return builder.write(value, out);
}

template <class T>
String textOf(const T& value, bool pretty) {
  String text;
  writeWith(value, &text, pretty);
  return text;
}

}  // namespace

bool Json::parse(const String& text, Any* out) {
  if (out == nullptr) return false;
  JsonParser parser;
  // The text is handed to the parser by open before parse reads from it.
  parser.open(text);
  return parser.parse(out);
}

bool Json::parse(const String& text, Dictionary<Any>* out) {
  Any value;
  // A null out is refused before any parsing, and the move happens only after the type check
  // succeeds.
  if (out == nullptr || !parse(text, &value) || !value.is<Dictionary<Any>>()) return false;
  *out = std::move(value.as<Dictionary<Any>>());
  return true;
}

bool Json::parse(const String& text, Array<Any>* out) {
  Any value;
  if (out == nullptr || !parse(text, &value) || !value.is<Array<Any>>()) return false;
  *out = std::move(value.as<Array<Any>>());
  return true;
}

bool Json::write(const Dictionary<Any>& value, String* out, bool pretty) {
  return writeWith(value, out, pretty);
}

bool Json::write(const Array<Any>& value, String* out, bool pretty) {
  return writeWith(value, out, pretty);
}

bool Json::write(const Any& value, String* out, bool pretty) {
  return writeWith(value, out, pretty);
}

String Json::toText(const Dictionary<Any>& value, bool pretty) {
  return textOf(value, pretty);
}

String Json::toText(const Array<Any>& value, bool pretty) {
  return textOf(value, pretty);
}

String Json::toText(const Any& value, bool pretty) {
  return textOf(value, pretty);
}

}  // namespace core
}  // namespace gt
