#pragma once
// Helpers for path texts; "/" is the separator and "\" is normalised to it.

#include "core/lang/String.h"

namespace gt {
namespace core {

class Path {
 public:
  static constexpr char16_t SEPARATOR = u'/';

  // Every "\" becomes "/".
  static String normalize(const String& path);
  // Normalised, then what is before the last "/" (no "/": empty).
  static String getDirectory(const String& path);
  // Normalised, then what is after the last "/" (no "/": the whole text).
  static String getFileName(const String& path);
  // What is after the last "." (no ".": the whole text).
  static String getExtension(const String& path);
  // What is before the last "." (no ".": empty).
  static String removeExtension(const String& path);
  // a + "/" + b, without doubling a separator at the seam; an empty side gives the other.
  static String join(const String& a, const String& b);
};

}  // namespace core
}  // namespace gt
