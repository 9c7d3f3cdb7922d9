// The settings file parser on arbitrary text, and the round trip of what it accepts.
#include <cstdint>
#include <cstdlib>

#include "core/lang/String.h"
#include "util/Properties.h"

using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::String;
using gt::util::Properties;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  String text = String::fromUtf8(Binary(data, static_cast<int>(size)));
  Dictionary<String> values = Properties::parse(text);
  // Keys hold no white space and no "{", values are balanced, so writing and re-reading
  // must give the same entries.
  if (Properties::parse(Properties::format(values)) != values) std::abort();
  for (const auto& item : values) Properties::expand(item.second);
  return 0;
}
