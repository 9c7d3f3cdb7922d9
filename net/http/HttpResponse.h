#pragma once
// One HTTP response as a plain record, assembled by HttpClientChannel.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace net {

class HttpResponse {
 public:
  HttpResponse() = default;
  HttpResponse(const HttpResponse&) = default;
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(const HttpResponse&) = default;
  HttpResponse& operator=(HttpResponse&&) noexcept = default;
  virtual ~HttpResponse() = default;

  // Back to the state before a status line was read.
  void reset() {
    version.clear();
    statusCode = -1;
    reason.clear();
    headers.clear();
    content.clear();
  }

  core::String version;
  int statusCode = -1;  // -1 until a status line has been read
  core::String reason;
  // A header that arrived several times holds its values joined by "\r\n" in arrival order.
  core::Dictionary<core::String> headers;
  core::Binary content;
};

}  // namespace net
}  // namespace gt
