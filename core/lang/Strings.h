#pragma once
// A list of texts with split and join.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class Strings : public Array<String> {
 public:
  Strings() = default;
  Strings(std::initializer_list<String> items) : Array<String>(items) {}
  // Split: empty text gives no element, an empty separator one element with the whole text,
  // otherwise the pieces between non-overlapping occurrences (a trailing separator yields a
  // final empty piece).
  Strings(const String& text, const String& separator);
  Strings(const Array<String>& items) : Array<String>(items) {}  // NOLINT
  ~Strings() override;

  static Strings split(const String& text, const String& separator) {
    return Strings(text, separator);
  }

  // Joined with the empty separator.
  virtual String toString() const;
  virtual String join(const String& separator) const;
  virtual void join(const String& separator, String& out) const;
};

}  // namespace core
}  // namespace gt
