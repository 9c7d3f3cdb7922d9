/*
 * Carries one HTTP/1.1 exchange at a time. request refuses secure and reentrant calls, and
 * _request starts one deadline for the whole call. It then reuses the kept channel when _canReuse
 * approves it, or opens a new one through _open and _connect, and _requestOnChannel sends the
 * request and waits. Every wait goes through _step, which runs the abort check and then the
 * private selector for STEP_MS. Each stage records the reason for a failure in m_failure. A
 * channel is kept only for the same "Host" while the keep-alive timer runs.
 */
#include "util/RawHttpClient.h"

#include <utility>

#include "net/socket/IpAddress.h"
#include "net/socket/TcpSocketConnector.h"

namespace gt {
namespace util {

using core::Array;
using core::Binary;
using core::String;
using core::Timer;
using net::HttpClientChannel;
using net::HttpRequest;
using net::HttpResponse;
using net::IpAddress;
using net::Socket;
using net::SocketAddress;
using net::URL;

namespace {

const String kContentLength(u"Content-Length");

}  // namespace

const char16_t* const RawHttpClient::TOO_LARGE_REASON = u"回复过大";

RawHttpClient::RawHttpClient(int keepAliveMs)
    : m_selector(0), m_keepAlive(keepAliveMs < 0 ? 0 : keepAliveMs) {}

RawHttpClient::~RawHttpClient() {
  _dropConnection();
}

void RawHttpClient::setReceiveLimit(int bytes) {
  m_receiveLimit = bytes < 0 ? 0 : bytes;
  // A live channel gets the new limit as well, so it also applies to the next reply on a kept
  // connection.
  if (m_channel) m_channel->setReceiveLimit(m_receiveLimit);
}

bool RawHttpClient::request(const HttpRequest& request, HttpResponse* response, bool secure,
                            int timeoutMs) {
  // m_busy is true only while a request runs, so this refuses a call made from inside abortCheck.
  // m_failure is left untouched then, because it belongs to the running request.
  if (secure || m_busy) {
    if (!m_busy) m_failure = HttpFailure::Unsupported;
    return false;
  }
  m_replyTooLarge = false;
  m_busy = true;
  m_failure = HttpFailure::None;
  bool ok = _request(request, response, timeoutMs);
  m_busy = false;
  return ok;
}

bool RawHttpClient::request(const HttpRequest& request, HttpResponse* response, int timeoutMs) {
  return this->request(request, response, false, timeoutMs);
}

HttpRequest RawHttpClient::_simpleRequest(const String& method, const URL& url) {
  HttpRequest request;
  request.method = method;
  request.uri = url.toString(false, false, true, true, true);
  request.version = String(u"HTTP/1.1");
  request.headers.set(String(u"Host"), url.host);
  request.headers.set(String(u"Connection"), String(u"Keep-Alive"));
  return request;
}

bool RawHttpClient::get(const URL& url, HttpResponse* response, int timeoutMs) {
  return request(_simpleRequest(String(u"GET"), url), response, timeoutMs);
}

bool RawHttpClient::post(const URL& url, const Binary& body, HttpResponse* response,
                         int timeoutMs) {
  HttpRequest request = _simpleRequest(String(u"POST"), url);
  request.headers.set(kContentLength, String::valueOf(body.length()));
  request.content = body;
  return this->request(request, response, timeoutMs);
}

bool RawHttpClient::_request(const HttpRequest& request, HttpResponse* response, int timeoutMs) {
  // One timer covers name lookup, connect and the exchange, and each stage gets what remains of
  // it.
  Timer deadline(timeoutMs);
  const String hostHeader = request.headers.get(String(u"Host"));
  // A "Host" of "example.com:8080" gives host "example.com" and port 8080; without a ":" the port
  // is 80.
  const String host = hostHeader.beforeFirst(u':');
  const String portText = hostHeader.afterFirst(u':');
  const int port = portText.isEmpty() ? 80 : portText.toInt();

  if (!_canReuse(hostHeader)) {
    _dropConnection();
    Socket socket;
    if (!_open(host, port, deadline.remaining(), &socket)) return false;
    m_channel = new HttpClientChannel(&socket, &m_selector, m_receiveLimit, COMPACT_THRESHOLD);
    m_connectedHost = hostHeader;
  }
  HttpResponse local;
  if (!_requestOnChannel(request, response ? response : &local, deadline)) {
    // After a failed exchange the connection's state is unknown, so it is dropped rather than
    // reused.
    _dropConnection();
    return false;
  }
  m_keepAlive.restart();
  m_connectedHost = hostHeader;
  const HttpResponse& got = response ? *response : local;
  // A server that announced the end of the connection is not asked again on it.
  if (m_keepAlive.isExpired() || got.headers.get(String(u"Connection")).toLower() == u"close") {
    _dropConnection();
  }
  return true;
}

bool RawHttpClient::_canReuse(const String& host) {
  if (!m_channel || m_keepAlive.isExpired() || host != m_connectedHost) return false;
  // Let the idle connection notice a close or stray bytes from the server before it is
  // trusted with another request. Its idle limit belonged to the previous request and must not
  // end a connection the keep-alive time still covers.
  m_channel->setIdleTimeout(0);
  // A zero-length select delivers the events already pending without waiting.
  m_selector.select(0);
  // The channel is reusable only when it is open, its reader is waiting for a new status line, and
  // no unread bytes are left over.
  return m_channel->isValid() && m_channel->getState() == HttpClientChannel::STATE_OPEN &&
         m_channel->reader().getState() == net::HttpResponseReader::STATE_STATUS_LINE &&
         m_channel->reader().buffered() == 0;
}

bool RawHttpClient::_open(const String& host, int port, int timeoutMs, Socket* out) {
  Timer timer(timeoutMs);
  Array<IpAddress> addresses;
  // A dotted-quad address skips the name lookup.
  if (IpAddress::isDottedQuad(host)) {
    addresses.append(IpAddress(host));
  } else {
    addresses = IpAddress::resolveAll(host);
  }
  if (addresses.isEmpty()) m_failure = HttpFailure::NameNotResolved;
  // Addresses are tried in order with what remains of the timer. A cancel stops the loop, and if
  // every attempt fails, the reason from the last attempt stands.
  for (const IpAddress& address : addresses) {
    if (timer.isExpired()) {
      m_failure = HttpFailure::Timeout;
      return false;
    }
    if (_connect(SocketAddress(address, port), timer.remaining(), out)) return true;
    if (m_failure == HttpFailure::Cancelled) return false;
  }
  return false;
}

bool RawHttpClient::_connect(const SocketAddress& address, int timeoutMs, Socket* out) {
  // out must be an empty socket; a valid one is left untouched and counts as a failure.
  if (out->isValid()) return false;
  net::TcpSocketConnector connector(&m_selector);
  // Each attempt waits the smaller of the time remaining and CONNECT_LIMIT_MS: 3000 ms left gives
  // 3000, while 20000 ms left gives 7000.
  const int limit = timeoutMs < CONNECT_LIMIT_MS ? timeoutMs : CONNECT_LIMIT_MS;
  Timer spent(limit);
  connector.connect(
      address,
      [out](Socket* socket) {
        // The connector reports a connected socket, or null on failure; a connected socket is
        // swapped into out.
        if (socket) out->swap(*socket);
      },
      limit);
  while (connector.isConnecting()) {
    if (!_step()) break;
  }
  // A failure before the limit is the address saying no (refused, unreachable).
  if (!out->isValid() && m_failure != HttpFailure::Cancelled)
    m_failure = spent.isExpired() ? HttpFailure::Timeout : HttpFailure::Refused;
  return out->isValid();
}

bool RawHttpClient::_requestOnChannel(const HttpRequest& request, HttpResponse* response,
                                      const Timer& deadline) {
  int left = deadline.remaining();
  if (left <= 0) {
    m_failure = HttpFailure::Timeout;
    return false;
  }
  HttpClientChannel* channel = m_channel;
  // The idle limit is set to what remains of the deadline.
  channel->setIdleTimeout(left);
  if (!channel->sendRequest(request)) {
    m_failure = HttpFailure::Closed;
    return false;
  }

  bool finished = false;
  bool accepted = false;
  channel->onResponse = [&](HttpResponse& got) {
    // Only the first response of the exchange counts.
    if (finished) return;
    finished = true;
    const String* length = got.headers.find(kContentLength);
    // A body whose size differs from its announced length is rejected: a "Content-Length" of 100
    // with 80 bytes read gives BadReply.
    if (length && length->toLongLong() != got.content.length()) {
      m_failure = HttpFailure::BadReply;
      return;
    }
    response->version = got.version;
    response->statusCode = got.statusCode;
    response->reason = got.reason;
    response->headers = got.headers;
    response->content = std::move(got.content);
    accepted = true;
  };
  channel->onClosed = [&finished]() { finished = true; };
  // The idle limit alone would let a server that trickles bytes hold the request for ever;
  // the deadline bounds the whole exchange.
  while (!finished && !deadline.isExpired()) {
    if (!_step()) break;
  }
  // The callbacks capture this function's locals by reference, so they are removed before it
  // returns.
  channel->onResponse = nullptr;
  channel->onClosed = nullptr;
  // A reply stopped by the receive limit is reported through the response itself, as status -1
  // with TOO_LARGE_REASON.
  if (!accepted && channel->reader().isOverLimit()) {
    m_replyTooLarge = true;
    m_failure = HttpFailure::BadReply;
    response->statusCode = -1;
    response->reason = String(TOO_LARGE_REASON);
  }
  // Without a more specific reason, a connection that ended counts as Closed and a wait that ran
  // out counts as Timeout.
  if (!accepted && m_failure == HttpFailure::None)
    m_failure = finished ? HttpFailure::Closed : HttpFailure::Timeout;
  return accepted;
}

bool RawHttpClient::_step() {
  // The abort check runs before each wait, so a cancel is noticed within one step.
  if (abortCheck) {
    bool abort = false;
    abortCheck(abort);
    if (abort) {
      m_failure = HttpFailure::Cancelled;
      return false;
    }
  }
  m_selector.select(STEP_MS);
  return true;
}

void RawHttpClient::_dropConnection() {
  delete m_channel;
  m_channel = nullptr;
  m_connectedHost.clear();
}

}  // namespace util
}  // namespace gt
