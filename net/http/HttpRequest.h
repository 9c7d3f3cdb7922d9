#pragma once
// One HTTP request as a plain record: built by the web clients, written by HttpCapsulator.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace net {

class HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = default;
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(const HttpRequest&) = default;
  HttpRequest& operator=(HttpRequest&&) noexcept = default;
  virtual ~HttpRequest() = default;

  core::String method;   // "GET", "POST", ...
  core::String uri;      // request target as sent: path, query and fragment
  core::String version;  // "HTTP/1.1"
  // Names are matched exactly (case-sensitive); a value holding "\r\n" is sent as several
  // header lines, an empty value as none.
  core::Dictionary<core::String> headers;
  core::Binary content;
};

}  // namespace net
}  // namespace gt
