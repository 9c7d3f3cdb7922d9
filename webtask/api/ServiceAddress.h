#pragma once
// Checks a service address the player typed (the API, the site or the download server): an
// http address with a host name or IPv4 address, an optional port and path, nothing else, since
// the client speaks plain HTTP only. Pure functions.

#include "core/lang/String.h"

namespace webtask {

class ServiceAddress {
 public:
  // Longest address accepted.
  static constexpr int MAX_LENGTH = 512;

  // The address in the form stored ("http://host[:port]/path", the path "/" when none was
  // given), or empty with *reason (may be null) saying why it cannot be used.
  static gt::core::String normalized(const gt::core::String& text, gt::core::String* reason);
};

}  // namespace webtask
