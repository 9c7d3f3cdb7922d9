/*
 * Counts each run of backslashes and only decides how many to write at the unit that ends the run.
 */
#include "webtask/game/CommandLineQuote.h"

namespace webtask {

using gt::core::String;

String CommandLineQuote::quote(const String& text) {
  String out(u"\"");
  int backslashes = 0;
  for (char16_t unit : text) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    if (unit == u'"') {
      // For example, two backslashes followed by a quote become five backslashes and then the
      // quote.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.append(unit);
  }
  out.append(backslashes * 2, u'\\');
  out.append(u'"');
  return out;
}

}  // namespace webtask
