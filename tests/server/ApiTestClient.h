#pragma once
// Blocking HTTP/1.1 exchanges with the reference server's web side for the tests: one request
// per connection, every wait bounded. Test code only.

#include <string>
#include <utility>
#include <vector>

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"

namespace apitest {

using Form = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
  int status = -1;  // -1: no complete response
  std::string headers;
  std::string body;
};

// Sends raw bytes to 127.0.0.1:port and reads one response (Content-Length framed). A source
// address (another loopback address, "127.0.0.2") stands for a second machine.
HttpResult rawExchange(int port, const std::string& request, const std::string& source = "");
// "a=1&b=2" with every value percent-encoded.
std::string encode(const Form& form);
HttpResult postForm(int port, const std::string& path, const Form& form,
                    const std::string& source = "");
HttpResult get(int port, const std::string& path);

class ApiClient {
 public:
  explicit ApiClient(int port, std::string source = "")
      : m_port(port), m_source(std::move(source)) {}
  // POSTs the form to "/user_api/" and parses the JSON object; an empty one when the reply is
  // not a 200 JSON object.
  gt::core::Dictionary<gt::core::Any> call(const Form& form) const;
  // call() with "session_id" added.
  gt::core::Dictionary<gt::core::Any> call(const std::string& session, Form form) const;
  // The reply's "code" as a number (-1000 when absent).
  static int code(const gt::core::Dictionary<gt::core::Any>& reply);

  // Registers name through the site page (password "pw-" + name) and logs in; the session.
  std::string signUp(const std::string& name) const;
  std::string login(const std::string& name) const;

 private:
  int m_port;
  std::string m_source;  // the loopback address requests come from; empty: the kernel's choice
};

}  // namespace apitest
