#pragma once
// A small HTTP/1.1 server for the reference service's web components (web API, file server):
// it accepts connections on one address, reads each request with hard limits on the header
// block and the body, hands it to the owner's handler and writes the reply, keeping the
// connection alive between requests. Owned by one component; loop thread only.

#include <functional>
#include <memory>
#include <vector>

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/http/HttpRequest.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/TcpSocketAccepter.h"
#include "server/base/AddressLimit.h"

namespace gt {
namespace server {

class HttpServerConnection;
struct HttpPendingReply;
struct HttpReply;

// An answer that a handler took over (HttpReply::defer) to give later, when work done elsewhere
// (a password check on a worker thread) is back. The connection answers nothing else until then,
// so pipelined requests keep their order. Copyable; loop thread only.
class HttpDeferredReply {
 public:
  HttpDeferredReply() = default;
  explicit HttpDeferredReply(std::shared_ptr<HttpPendingReply> pending)
      : m_pending(std::move(pending)) {}

  // Sends reply as the answer to the request it was taken for. Dropped when the connection
  // closed meanwhile, and for every call after the first. Loop thread only.
  void complete(HttpReply reply);

 private:
  std::shared_ptr<HttpPendingReply> m_pending;
};

// What a handler answers. A reply either carries its content in memory or names a file
// range that the server streams without reading the whole file.
struct HttpReply {
  int status = 200;
  core::String reason = u"OK";
  core::Dictionary<core::String> headers;
  core::Binary content;
  // When set, the body is fileLength bytes of this file from fileOffset (content is ignored).
  core::String filePath;
  long long fileOffset = 0;
  long long fileLength = 0;

  void setText(int status, const core::String& reason, const core::String& contentType,
               const core::String& body);

  // Takes the answer over (see HttpDeferredReply): whatever this reply holds when the handler
  // returns is not sent. Only for the reply an HttpServer hands to its handler; on any other
  // the returned handle does nothing. Loop thread only.
  HttpDeferredReply defer();
  // Set by the connection that asked the handler.
  std::shared_ptr<HttpPendingReply> pending;
};

// The bounds of one server. A connection's input never holds more than one whole request
// (maxHeaderBytes + 4 + maxBodyBytes); what a client pipelines behind it waits in its socket.
struct HttpServerLimits {
  int maxHeaderBytes = 64 * 1024;  // request line and headers, without the final CRLF CRLF
  int maxBodyBytes = 1024 * 1024;  // 0: requests carry no body
  int maxConnections = 512;
  // Open connections from one source address. Friends behind one home router share their
  // address, each with a few connections, so this stays well above what a group of them holds.
  int maxConnectionsPerAddress = 32;
  // A connection that sends nothing for this long is closed (between requests too).
  int idleTimeoutMs = 60000;
  // The first request must arrive whole (header block and body) within this time from the
  // connection's start, a later one from its first byte; a client that trickles or sends
  // nothing is answered 408 and closed.
  int requestTimeoutMs = 10000;
};

class HttpServer {
 public:
  // Answers one request; the request's "remote" is the peer address. Called on the loop thread.
  // It fills the reply at once, or takes it over with reply->defer() and completes it later.
  using Handler = std::function<void(const net::HttpRequest& request,
                                     const net::SocketAddress& remote, HttpReply* reply)>;

  HttpServer(const core::String& name, Handler handler, HttpServerLimits limits = {});
  ~HttpServer();

  // Listens on address; false with a message when the port cannot be had.
  bool start(net::SocketEventSelector* selector, const net::SocketAddress& address,
             core::String* error);
  // Requests one connection has answered in one loop turn at most; the rest wait for the next
  // turn, so a connection with a long pipeline cannot hold the loop. A turn starts with
  // update() and runs through the events of the next wait.
  static constexpr int REQUESTS_PER_TURN = 4;

  // Deletes the connections that closed, ends the requests that missed their deadline and goes
  // on with those that had more requests than one turn allows. Call after every loop turn.
  void update();
  void stop();

  net::SocketAddress address() const;
  int connectionCount() const { return static_cast<int>(m_connections.size()); }
  // Bytes held for all connections: unread requests and unsent replies.
  long long bufferedBytes() const;

 private:
  friend class HttpServerConnection;
  void _onAccepted(net::Socket* socket);
  // Starts a new turn and serves the connections that stopped at REQUESTS_PER_TURN.
  void _resumeBacklog();
  void _deleteFinished();
  // At the connection cap: drops the connection that has waited longest for its request, once
  // that wait is a tenth of the request deadline; false when none has.
  bool _evictSlowest();
  // Answers 503 on a connection that is not taken and closes it; logs the refusal.
  void _refuse(net::Socket* socket, const core::String& kind);

  core::String m_name;
  Handler m_handler;
  HttpServerLimits m_limits;
  net::SocketEventSelector* m_selector = nullptr;
  std::unique_ptr<net::TcpSocketAccepter> m_accepter;
  std::vector<std::unique_ptr<HttpServerConnection>> m_connections;
  // Counts update() calls: a connection's requests per turn are counted against it.
  unsigned long long m_turn = 0;
  // What each address holds of m_connections; a connection gives its share back when deleted.
  AddressLimit m_perAddress;
};

}  // namespace server
}  // namespace gt
