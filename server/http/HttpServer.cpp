/*
 * Accepts TCP connections, caps how many it keeps, both in total and per source address, and holds
 * one HttpServerConnection per accepted socket. update() runs one loop turn: it resumes paused
 * accepting, serves connections held back by the per-turn request cap, applies deadlines, then
 * deletes the finished ones. A refused socket gets a fixed 503 reply and is closed at once. The
 * per-address counts in m_perAddress must match the listed connections, so every path that drops a
 * connection without listing it gives its share back.
 */
#include "server/http/HttpServer.h"

#include <algorithm>

#include "core/util/Clock.h"
#include "server/base/ServerLog.h"
#include "server/http/HttpServerConnection.h"

namespace gt {
namespace server {

using core::String;

HttpServer::HttpServer(const String& name, Handler handler, HttpServerLimits limits)
    : m_name(name),
      m_handler(std::move(handler)),
      m_limits(limits),
      m_perAddress(limits.maxConnectionsPerAddress) {}

HttpServer::~HttpServer() {
  stop();
}

bool HttpServer::start(net::SocketEventSelector* selector, const net::SocketAddress& address,
                       String* error) {
  m_selector = selector;
  m_accepter.reset(new net::TcpSocketAccepter(selector, address));
  if (!m_accepter->isValid()) {
    *error = u"cannot listen on " + address.toString();
    // Resetting leaves address() returning an empty address after a failed start.
    m_accepter.reset();
    return false;
  }
  m_accepter->onAccepted = [this](net::Socket* socket) { _onAccepted(socket); };
  m_accepter->onBackoff = [this](int error) {
    ServerLog::refusal(m_name, u"out of descriptors, accepting paused",
                       u"errno " + String::valueOf(error));
  };
  ServerLog::line(m_name, u"listening on " + this->address().toString());
  return true;
}

void HttpServer::update() {
  // Deleting comes last, so connections that checkDeadline closed are freed in the same turn.
  if (m_accepter) m_accepter->resumeIfDue();
  _resumeBacklog();
  const long long now = core::Clock::millis();
  for (const std::unique_ptr<HttpServerConnection>& connection : m_connections)
    connection->checkDeadline(now);
  _deleteFinished();
}

void HttpServer::_deleteFinished() {
  m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                     [](const std::unique_ptr<HttpServerConnection>& c) {
                                       return c->isFinished();
                                     }),
                      m_connections.end());
}

void HttpServer::_resumeBacklog() {
  ++m_turn;
  // By index: a resumed connection only answers and sends, it never adds or removes connections.
  for (size_t i = 0; i < m_connections.size(); ++i) m_connections[i]->resume();
}

void HttpServer::stop() {
  // Connections are destroyed before the accepter whose callbacks point at this server.
  m_connections.clear();
  m_accepter.reset();
}

net::SocketAddress HttpServer::address() const {
  return m_accepter ? m_accepter->localAddress() : net::SocketAddress();
}

long long HttpServer::bufferedBytes() const {
  long long total = 0;
  for (const std::unique_ptr<HttpServerConnection>& connection : m_connections)
    total += connection->bufferedBytes();
  return total;
}

void HttpServer::_onAccepted(net::Socket* socket) {
  const net::IpAddress peer = socket->remoteAddress().ip();
  // Connections that closed since the last turn still count until deleted.
  if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections ||
      (m_perAddress.perAddress() > 0 && m_perAddress.count(peer) >= m_perAddress.perAddress()))
    _deleteFinished();
  if (!m_perAddress.tryAcquire(peer)) {
    _refuse(socket, u"too many connections from one address");
    return;
  }
  // Connections that trickle their request give way to one that may not.
  if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections && !_evictSlowest()) {
    // No connection will own the share taken above, so it is returned here.
    m_perAddress.release(peer);
    _refuse(socket, u"too many connections");
    return;
  }
  // From here the connection owns the address's share and gives it back when deleted.
  std::unique_ptr<HttpServerConnection> connection(
      new HttpServerConnection(this, socket, m_selector, peer));
  // A connection that ended inside its constructor is not listed; its unique_ptr deletes it here.
  if (connection->isFinished()) return;
  m_connections.push_back(std::move(connection));
}

bool HttpServer::_evictSlowest() {
  // With the default 10000 ms deadline, only a connection waiting at least 1000 ms qualifies; a
  // negative waitingSince means it is not waiting for a request.
  const long long latest = core::Clock::millis() - m_limits.requestTimeoutMs / 10;
  auto slowest = m_connections.end();
  long long slowestSince = 0;
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    const long long since = (*it)->waitingSince();
    if (since < 0 || since > latest) continue;
    if (slowest == m_connections.end() || since < slowestSince) {
      slowest = it;
      slowestSince = since;
    }
  }
  if (slowest == m_connections.end()) return false;
  (*slowest)->evict();
  // Erasing deletes the evicted connection right away, freeing its slot for the new one.
  m_connections.erase(slowest);
  return true;
}

void HttpServer::_refuse(net::Socket* socket, const String& kind) {
  ServerLog::refusal(m_name, kind, socket->remoteAddress().ip().toString());
  // One small write on a fresh socket fits its send buffer; whatever does not is dropped with
  // the connection.
  const core::Binary answer(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 24\r\nConnection: close\r\n\r\n503 Service Unavailable\n");
  // The body "503 Service Unavailable\n" is 24 bytes, which matches the Content-Length.
  socket->send(answer, 0, answer.length());
  socket->close();
}

}  // namespace server
}  // namespace gt
