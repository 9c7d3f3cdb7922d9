#pragma once
// A web address split into its five parts as written (no validation, no normalisation), plus
// the percent-encoding and query-string helpers of the web clients. Plain value type.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace net {

class URL {
 public:
  URL() = default;
  explicit URL(const core::String& text);
  URL(const URL&) = default;
  URL(URL&&) noexcept = default;
  URL& operator=(const URL&) = default;
  URL& operator=(URL&&) noexcept = default;
  virtual ~URL() = default;

  // The shared empty address, used to tell whether an address was ever set.
  static const URL& empty();

  // All five parts.
  core::String toString() const;
  // The selected parts in order: protocol + "://", host, path, "?" + query, "#" + fragment;
  // the protocol, query and fragment with their separators only when not empty.
  core::String toString(bool protocol, bool host, bool path, bool query, bool fragment) const;

  bool operator==(const URL& other) const;
  bool operator!=(const URL& other) const { return !(*this == other); }

  // ASCII letters, digits and "." stay; every other byte becomes "%XX" (upper-case hex).
  static core::String urlEncode(const core::Binary& bytes);
  // "+" is a space, "%XX" a byte (a "%" with fewer than two characters after it ends the
  // decoding), any other unit contributes its low 8 bits.
  static core::Binary urlDecode(const core::String& text);
  // name=value pairs of the UTF-8 bytes, joined by "&" in the dictionary's order.
  static core::String buildQuery(const core::Dictionary<core::String>& values);
  // Pieces between "&"; a later duplicate name replaces the earlier value.
  static core::Dictionary<core::String> parseQuery(const core::String& text);

  core::String protocol;  // scheme without "://"
  core::String host;      // host name with ":" and port as written
  core::String path;      // begins with "/" when present
  core::String query;     // without "?"
  core::String fragment;  // without "#"
};

}  // namespace net
}  // namespace gt
