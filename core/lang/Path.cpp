/*
 * Implements Path's static text helpers. getDirectory, getFileName and join normalise backslashes
 * first, but the extension helpers work on the raw text, so getExtension("a.d/f") gives "d/f".
 */
#include "core/lang/Path.h"

namespace gt {
namespace core {

String Path::normalize(const String& path) {
  String out(path);
  out.replace(u'\\', SEPARATOR);
  return out;
}

String Path::getDirectory(const String& path) {
  String out = normalize(path);
  // Cleared when there is no separator.
  out.keepBeforeLast(SEPARATOR);
  return out;
}

String Path::getFileName(const String& path) {
  return normalize(path).afterLast(SEPARATOR);
}

String Path::getExtension(const String& path) {
  return path.afterLast(u'.');
}

String Path::removeExtension(const String& path) {
  String out(path);
  out.keepBeforeLast(u'.');
  return out;
}

String Path::join(const String& a, const String& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  String left = normalize(a);
  String right = normalize(b);
  bool leftEnds = left.endsWith(String(1, SEPARATOR));
  bool rightStarts = right.startsWith(String(1, SEPARATOR));
  // Both sides bring a separator, so "a/" and "/b" give "a/b" by dropping the right side's first
  // unit.
  if (leftEnds && rightStarts) return left + right.mid(1, right.length());
  if (leftEnds || rightStarts) return left + right;
  // Neither side has one, so "a" and "b" give "a/b".
  return left + SEPARATOR + right;
}

}  // namespace core
}  // namespace gt
