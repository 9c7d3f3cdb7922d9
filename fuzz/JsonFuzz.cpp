// Feeds arbitrary text to the JSON parser; whatever parses must parse the same way again and be
// written back (compact and pretty) without failure.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/lang/Json.h"
#include "core/lang/JsonBuilder.h"
#include "core/lang/JsonParser.h"

using namespace gt::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // First byte odd: the rest is raw UTF-16LE units (reaches 0 units and lone surrogates);
  // otherwise the whole input is UTF-8, as replies arrive.
  String text;
  if (size > 0 && (data[0] & 1)) {
    std::vector<char16_t> units;
    for (size_t i = 1; i + 1 < size; i += 2)
      units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    text = String(units.data(), static_cast<int>(units.size()));
  } else {
    text = String::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  }

  JsonParser parser;
  parser.open(text);
  Any value;
  if (!parser.parse(&value)) return 0;
  Any again;
  if (!parser.parse(&again) || !(again == value)) std::abort();

  JsonBuilder compact;
  compact.begin(false);
  String out;
  if (!compact.write(value, &out)) std::abort();
  JsonBuilder pretty;
  pretty.begin(true);
  if (!pretty.write(value, &out)) std::abort();

  // The written text goes back through the parser; it may legitimately differ (keys are written
  // unescaped, "inf" is no JSON), but it must not crash.
  Any back;
  Json::parse(out, &back);
  return 0;
}
