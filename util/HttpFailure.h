#pragma once
// Why an HTTP exchange brought no usable answer, as the layer that saw the failure knows it: the
// transport (name, connect, wait, close), the status line, or the body. Read by whoever turns a
// failure into words for the player.

namespace gt {
namespace util {

enum class HttpFailure {
  None,             // an answer arrived (or nothing was tried yet)
  Cancelled,        // the caller's abort check ended the wait
  NameNotResolved,  // the host name gave no address
  Refused,          // every address refused (or could not be reached) before the connect limit
  Timeout,          // the connect limit or the request's deadline passed
  Closed,           // the server closed the connection before a whole answer
  BadReply,         // an answer arrived but could not be read (length, JSON, shape)
  HttpStatus,       // a whole answer with a status that is not success
  Unsupported,      // a secure address (there is no TLS) or a request while busy
};

}  // namespace util
}  // namespace gt
