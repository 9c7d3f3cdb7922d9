#pragma once
// Wildcard matching of a whole text against a whole pattern: "?" one unit, "*" any run.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Wildcard {
 public:
  // No escape character; every other unit matches only itself.
  static bool match(const String& text, const String& pattern);
  // True when any pattern matches.
  static bool matchAny(const String& text, const Array<String>& patterns);
};

}  // namespace core
}  // namespace gt
