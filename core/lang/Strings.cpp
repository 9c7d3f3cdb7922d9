/*
 * Splits a text at each separator and joins a list back with the separator only between
 * neighbours. Example: splitting "a,b," at "," finds 1 then 3, appending "a", "b" and a final
 * empty piece.
 */
#include "core/lang/Strings.h"

namespace gt {
namespace core {

Strings::Strings(const String& text, const String& separator) {
  if (text.isEmpty()) return;
  if (separator.isEmpty()) {
    append(text);
    return;
  }
  int from = 0;
  for (;;) {
    int found = text.indexOf(separator, from);
    if (found < 0) break;
    append(text.mid(from, found - from));
    from = found + separator.length();
  }
  append(text.mid(from, text.length() - from));
}

Strings::~Strings() = default;

String Strings::toString() const {
  return join(String());
}

String Strings::join(const String& separator) const {
  String out;
  join(separator, out);
  return out;
}

void Strings::join(const String& separator, String& out) const {
  out.clear();
  for (int i = 0; i < count(); ++i) {
    if (i > 0) out.append(separator);
    out.append((*this)[i]);
  }
}

}  // namespace core
}  // namespace gt
