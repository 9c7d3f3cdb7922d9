#pragma once
// What went wrong with one call to the service, kept as a plain value and told in the player's
// words: each kind of failure has its own sentence naming the service's address, and the
// service's own refusals keep its text. Built on the thread of the ApiClient that made the
// call; any thread afterwards.

#include "core/lang/String.h"
#include "webtask/api/ApiClient.h"

namespace webtask {

class ServiceError {
 public:
  enum class Kind {
    None,             // the call succeeded
    Cancelled,        // the caller gave the call up
    NameNotResolved,  // the service's host name gave no address
    Refused,          // the service's address refused the connection (or was unreachable)
    Timeout,          // no answer before the call's deadline
    Closed,           // the connection ended before a whole answer
    BadReply,         // an answer that is not what the service sends
    HttpStatus,       // an HTTP error status
    Unsupported,      // an address this client cannot use (https)
    Refusal,          // the service answered and said no ("code" and "msg")
  };
  // Longest piece of text from the network (service message, HTTP reason) kept.
  static constexpr int DETAIL_LIMIT = 200;

  ServiceError() = default;
  // address: the service's "host:port"; code: the HTTP status or the service's code; detail:
  // the HTTP reason or the service's message (bounded, control characters dropped).
  ServiceError(Kind kind, const gt::core::String& address, int code = 0,
               const gt::core::String& detail = gt::core::String());
  // The outcome of the client's last action, which returned ok.
  static ServiceError of(const ApiClient& api, bool ok);

  bool isOk() const { return m_kind == Kind::None; }
  Kind kind() const { return m_kind; }
  int code() const { return m_code; }
  const gt::core::String& address() const { return m_address; }
  const gt::core::String& detail() const { return m_detail; }

  // The sentence for the player; empty for None.
  gt::core::String text() const;

 private:
  Kind m_kind = Kind::None;
  gt::core::String m_address;
  int m_code = 0;
  gt::core::String m_detail;
};

}  // namespace webtask
