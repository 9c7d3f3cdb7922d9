#pragma once
// Reads the head of one request (request line and header block) the strict way this server
// needs behind proxies: header names match in any letter case and are stored in one spelling
// ("content-LENGTH" becomes "Content-Length"), and every head whose body length two readers
// could see differently is refused. Free of sockets; stateless; any thread.

#include <cstdint>

#include "core/lang/String.h"
#include "net/http/HttpRequest.h"

namespace gt {
namespace server {

class HttpRequestHead {
 public:
  // data holds the head without its final CRLF CRLF. On success fills the request's method,
  // uri, version and headers (a repeated name collects its values joined by CRLF), sets
  // *bodyLength and returns 0. Otherwise returns the status to refuse with:
  //   400  a malformed line, a control byte, a header name with white space, a folded line,
  //        "Transfer-Encoding" together with "Content-Length", lengths that differ, a length
  //        that is not a plain decimal number;
  //   413  a length above maxBodyBytes;
  //   501  any "Transfer-Encoding" (no request body encoding is implemented).
  static int parse(const uint8_t* data, int length, long long maxBodyBytes,
                   net::HttpRequest* request, long long* bodyLength);

  // The reason phrase of the statuses this server refuses with.
  static core::String reasonOf(int status);
};

}  // namespace server
}  // namespace gt
