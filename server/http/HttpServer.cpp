#include "server/http/HttpServer.h"

#include <algorithm>

#include "core/util/Clock.h"
#include "server/app/ServerLog.h"
#include "server/http/HttpServerConnection.h"

namespace gt {
namespace server {

using core::String;

HttpServer::HttpServer(const String& name, Handler handler, HttpServerLimits limits)
    : m_name(name), m_handler(std::move(handler)), m_limits(limits) {}

HttpServer::~HttpServer() {
  stop();
}

bool HttpServer::start(net::SocketEventSelector* selector, const net::SocketAddress& address,
                       String* error) {
  m_selector = selector;
  m_accepter.reset(new net::TcpSocketAccepter(selector, address));
  if (!m_accepter->isValid()) {
    *error = u"cannot listen on " + address.toString();
    m_accepter.reset();
    return false;
  }
  m_accepter->onAccepted = [this](net::Socket* socket) { _onAccepted(socket); };
  ServerLog::line(m_name, u"listening on " + this->address().toString());
  return true;
}

void HttpServer::update() {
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

void HttpServer::stop() {
  m_connections.clear();
  m_accepter.reset();
}

net::SocketAddress HttpServer::address() const {
  return m_accepter ? m_accepter->localAddress() : net::SocketAddress();
}

void HttpServer::_onAccepted(net::Socket* socket) {
  if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) {
    update();
    if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) return;
  }
  std::unique_ptr<HttpServerConnection> connection(
      new HttpServerConnection(this, socket, m_selector));
  if (connection->isFinished()) return;
  m_connections.push_back(std::move(connection));
}

}  // namespace server
}  // namespace gt
