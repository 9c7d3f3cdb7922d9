#pragma once
// The way WebClient sends one request: implemented by RawHttpClient, or by anything else that
// can carry an HTTP exchange.

#include "net/http/HttpRequest.h"
#include "net/http/HttpResponse.h"
#include "util/HttpFailure.h"

namespace gt {
namespace util {

class IHttpAccess {
 public:
  // Performs one exchange within timeoutMs. True when a response arrived (any status code);
  // the response is written to *response. secure asks for an encrypted connection.
  virtual bool request(const net::HttpRequest& request, net::HttpResponse* response, bool secure,
                       int timeoutMs) = 0;
  // Why the last request returned false; None after a request that returned true.
  virtual HttpFailure lastFailure() const { return HttpFailure::None; }
  virtual ~IHttpAccess() = default;
};

}  // namespace util
}  // namespace gt
