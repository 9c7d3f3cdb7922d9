#pragma once
// One cookie as kept by CookieJar: where it applies and its name and value. Plain value type.

#include "core/lang/String.h"

namespace gt {
namespace util {

class Cookie {
 public:
  bool operator==(const Cookie& other) const {
    return domain == other.domain && path == other.path && name == other.name &&
           value == other.value;
  }
  bool operator!=(const Cookie& other) const { return !(*this == other); }

  core::String domain;
  core::String path;  // kept, but never used to select cookies
  core::String name;
  core::String value;
};

}  // namespace util
}  // namespace gt
