#pragma once
// Performs one HTTP/1.1 request at a time over plain TCP, synchronously for the caller, on a
// private selector turned in 10 ms steps; keeps the connection to the same "Host" alive for a
// while. Owned by one user (web client, map store, upgrade helper); one thread.

#include <functional>

#include "core/lang/String.h"
#include "core/util/Timer.h"
#include "net/http/HttpClientChannel.h"
#include "net/http/HttpRequest.h"
#include "net/http/HttpResponse.h"
#include "net/http/URL.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventSelector.h"
#include "util/IHttpAccess.h"

namespace gt {
namespace util {

class RawHttpClient : public IHttpAccess {
 public:
  // Each connect attempt to one address waits at most this long.
  static constexpr int CONNECT_LIMIT_MS = 7000;
  // Every wait runs the selector in steps of this length, with the abort check before each.
  static constexpr int STEP_MS = 10;
  // The most bytes one reply (status line, headers and body) may take unless set otherwise: the
  // web API's replies are small. A longer reply is refused while it arrives, before it is held.
  static constexpr int RECEIVE_LIMIT = 8 * 1024 * 1024;
  // The reason of the response handed back when a reply was refused for its size.
  static const char16_t* const TOO_LARGE_REASON;
  static constexpr int COMPACT_THRESHOLD = 10240;

  // Called with a false flag before every step of every wait; setting it ends the wait and the
  // request fails. A user interface processes its own events here. Owner thread.
  std::function<void(bool& abort)> abortCheck;

  // keepAliveMs: how long an idle connection is kept for the next request to the same "Host";
  // 0 or negative opens a new connection per request.
  explicit RawHttpClient(int keepAliveMs);
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;
  ~RawHttpClient() override;

  // Sends the request as given (the caller sets "Host", "Connection", "Content-Length") and
  // waits for the response. True when a complete response arrived, whatever its status.
  // False at once for secure requests (there is no TLS) and while busy, i.e. when called
  // again from inside the abort check. Owner thread, like everything here.
  bool request(const net::HttpRequest& request, net::HttpResponse* response, bool secure,
               int timeoutMs) override;
  bool request(const net::HttpRequest& request, net::HttpResponse* response, int timeoutMs);
  // GET of the address's path, query and fragment with "Host" and "Connection: Keep-Alive".
  bool get(const net::URL& url, net::HttpResponse* response, int timeoutMs);
  // POST of body, as get plus "Content-Length".
  bool post(const net::URL& url, const core::Binary& body, net::HttpResponse* response,
            int timeoutMs);

  // The limit of the replies to come (a negative value counts as 0). Owner thread.
  void setReceiveLimit(int bytes);
  int receiveLimit() const { return m_receiveLimit; }
  // The last request failed because its reply was larger than the limit; the response then
  // reads status -1 with TOO_LARGE_REASON.
  bool replyTooLarge() const { return m_replyTooLarge; }

  bool isBusy() const { return m_busy; }
  HttpFailure lastFailure() const override { return m_failure; }
  // Whether a connection is being kept open (for tests and diagnostics).
  bool hasConnection() const { return m_channel != nullptr; }

 private:
  bool _request(const net::HttpRequest& request, net::HttpResponse* response, int timeoutMs);
  bool _open(const core::String& host, int port, int timeoutMs, net::Socket* out);
  bool _connect(const net::SocketAddress& address, int timeoutMs, net::Socket* out);
  bool _requestOnChannel(const net::HttpRequest& request, net::HttpResponse* response,
                         const core::Timer& deadline);
  bool _step();
  bool _canReuse(const core::String& host);
  void _dropConnection();
  static net::HttpRequest _simpleRequest(const core::String& method, const net::URL& url);

  bool m_busy = false;
  HttpFailure m_failure = HttpFailure::None;
  bool m_replyTooLarge = false;
  int m_receiveLimit = RECEIVE_LIMIT;
  net::SocketEventSelector m_selector;
  net::HttpClientChannel* m_channel = nullptr;
  core::Timer m_keepAlive;
  core::String m_connectedHost;
};

}  // namespace util
}  // namespace gt
