#include "server/http/HttpServerConnection.h"

#include "net/http/HttpCapsulator.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;

namespace {
// Room for one whole request (headers and body) plus what a pipelining client sends behind it.
int inputLimit(const HttpServerLimits& limits) {
  return limits.maxHeaderBytes + 4 + limits.maxBodyBytes + 64 * 1024;
}
}  // namespace

void HttpReply::setText(int code, const String& text, const String& contentType,
                        const String& body) {
  status = code;
  reason = text;
  headers[u"Content-Type"] = contentType;
  content = body.toUtf8();
  filePath.clear();
}

HttpServerConnection::HttpServerConnection(HttpServer* server, net::Socket* accepted,
                                           net::SocketEventSelector* selector)
    : m_server(server), m_input(inputLimit(server->m_limits), 256 * 1024) {
  m_channel.reset(new net::TcpSocketChannel(accepted, selector));
  if (!m_channel->isValid()) {
    m_finished = true;
    return;
  }
  m_channel->setIdleTimeout(server->m_limits.idleTimeoutMs);
  m_channel->onReceived = [this](Binary& bytes) { _onReceived(bytes); };
  m_channel->onSent = [this](int) { _onSent(); };
  m_channel->onClosed = [this]() { m_finished = true; };
  m_channel->onTimeout = [this]() { m_channel->abort(); };
  m_channel->allowReceive(64 * 1024);
}

HttpDeferredReply HttpReply::defer() {
  if (pending) pending->taken = true;
  return HttpDeferredReply(pending);
}

void HttpDeferredReply::complete(HttpReply reply) {
  if (!m_pending || m_pending->answered) return;
  m_pending->answered = true;
  reply.pending.reset();
  HttpServerConnection* connection = m_pending->connection;
  if (!connection) return;  // closed before the answer came
  if (connection->m_inHandler) {
    m_pending->reply = std::move(reply);  // sent once the handler returns
    return;
  }
  connection->_completeDeferred(reply);
}

HttpServerConnection::~HttpServerConnection() {
  if (m_waiting) m_waiting->connection = nullptr;
  if (m_channel) {
    m_channel->onClosed = nullptr;
    m_channel->close();
  }
}

void HttpServerConnection::_onReceived(Binary& bytes) {
  if (m_closeAfterReply) return;  // the rest of a refused request is not read
  if (!m_input.write(bytes)) {
    _fail(413, u"Payload Too Large");
    return;
  }
  _process();
  // Read on only while the buffered input stays within one request's worth.
  if (m_finished || m_closeAfterReply) return;
  if (m_input.available() < inputLimit(m_server->m_limits) - 64 * 1024) {
    m_channel->allowReceive(static_cast<int>(bytes.length() > 0 ? bytes.length() : 4096));
  } else {
    m_receiveStalled = true;
  }
}

void HttpServerConnection::_resumeReceive() {
  if (!m_receiveStalled || m_finished || m_closeAfterReply) return;
  if (m_input.available() < inputLimit(m_server->m_limits) - 64 * 1024) {
    m_receiveStalled = false;
    m_channel->allowReceive(64 * 1024);
  }
}

void HttpServerConnection::resume() {
  if (!m_backlog || m_finished) return;
  m_backlog = false;
  _process();
  _resumeReceive();
}

bool HttpServerConnection::_takeTurn() {
  if (m_turn != m_server->m_turn) {
    m_turn = m_server->m_turn;
    m_turnRequests = 0;
  }
  if (m_turnRequests >= HttpServer::REQUESTS_PER_TURN) {
    m_backlog = true;
    // The loop must not sleep in its wait while requests are buffered here.
    if (m_server->m_selector) m_server->m_selector->wake();
    return false;
  }
  ++m_turnRequests;
  return true;
}

void HttpServerConnection::_dispatch(const net::HttpRequest& request) {
  std::shared_ptr<HttpPendingReply> pending = std::make_shared<HttpPendingReply>();
  pending->connection = this;
  pending->method = request.method;
  HttpReply reply;
  reply.pending = pending;
  m_inHandler = true;
  m_server->m_handler(request, m_channel->remoteAddress(), &reply);
  m_inHandler = false;
  reply.pending.reset();
  if (!pending->taken) {
    pending->connection = nullptr;
    _send(request, reply);
  } else if (pending->answered) {
    pending->connection = nullptr;
    _send(request, pending->reply);
  } else {
    m_waiting = std::move(pending);
  }
}

void HttpServerConnection::_completeDeferred(HttpReply& reply) {
  std::shared_ptr<HttpPendingReply> pending = std::move(m_waiting);
  if (pending) pending->connection = nullptr;
  if (m_finished) return;
  net::HttpRequest request;
  request.method = pending ? pending->method : String(u"GET");
  _send(request, reply);
  _process();
  _resumeReceive();
}

void HttpServerConnection::_process() {
  const HttpServerLimits& limits = m_server->m_limits;
  while (!m_finished && !m_closeAfterReply && !m_file && !m_waiting) {
    net::HttpCapsulator capsulator(&m_input);
    const int headerEnd = capsulator.findHeaderEnd(limits.maxHeaderBytes + 4);
    if (headerEnd < 0) {
      if (m_input.available() > limits.maxHeaderBytes + 4)
        _fail(431, u"Request Header Fields Too Large");
      return;
    }
    // The body length is known from the headers before anything is consumed, so an incomplete
    // request stays buffered whole.
    core::StreamBuffer probe(inputLimit(limits), inputLimit(limits));
    probe.write(m_input.data(), headerEnd + 4);
    net::HttpCapsulator probeReader(&probe);
    net::HttpRequest request;
    if (!probeReader.readRequestLine(&request.method, &request.uri, &request.version) ||
        !probeReader.readHeaders(&request.headers) || request.method.isEmpty() ||
        request.uri.isEmpty() || !request.version.startsWith(u"HTTP/1.")) {
      _fail(400, u"Bad Request");
      return;
    }
    if (request.headers.find(u"Transfer-Encoding") || request.headers.find(u"transfer-encoding")) {
      _fail(501, u"Not Implemented");
      return;
    }
    long long length = 0;
    const String* lengthText = request.headers.find(u"Content-Length");
    if (!lengthText) lengthText = request.headers.find(u"content-length");
    if (lengthText) {
      String text = *lengthText;
      text.trim();
      if (text.isEmpty() || text.length() > 12) {
        _fail(400, u"Bad Request");
        return;
      }
      for (int i = 0; i < text.length(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
          _fail(400, u"Bad Request");
          return;
        }
      }
      length = text.toLongLong();
      if (length > limits.maxBodyBytes) {
        _fail(413, u"Payload Too Large");
        return;
      }
    }
    if (m_input.available() < headerEnd + 4 + length) return;  // wait for the whole body
    if (!_takeTurn()) return;
    m_input.skip(headerEnd + 4);
    if (length > 0) {
      m_input.read(request.content, static_cast<int>(length));
    }
    m_input.compact();

    const String* connection = request.headers.find(u"Connection");
    if (!connection) connection = request.headers.find(u"connection");
    const String connectionValue = connection ? connection->toLower() : String();
    if (connectionValue.contains(u"close") ||
        (request.version == u"HTTP/1.0" && !connectionValue.contains(u"keep-alive")))
      m_closeAfterReply = true;

    _dispatch(request);
  }
}

void HttpServerConnection::_send(const net::HttpRequest& request, HttpReply& reply) {
  const bool head = request.method == u"HEAD";
  long long bodyLength = reply.content.length();
  if (!reply.filePath.isEmpty()) {
    m_file.reset(new core::RandomAccessFile(reply.filePath, core::RandomAccessFile::OPEN_EXISTING,
                                            core::RandomAccessFile::ACCESS_READ));
    if (!m_file->isOpen()) {
      m_file.reset();
      reply.setText(500, u"Internal Server Error", u"text/plain; charset=utf-8",
                    u"cannot read file\n");
      bodyLength = reply.content.length();
    } else {
      bodyLength = reply.fileLength;
      m_filePos = reply.fileOffset;
      m_fileRemaining = head ? 0 : reply.fileLength;
    }
  }
  reply.headers[u"Content-Length"] = String::valueOf(bodyLength);
  reply.headers[u"Server"] = u"vantorel-server";
  if (m_closeAfterReply) reply.headers[u"Connection"] = u"close";

  core::StreamBuffer out(64 * 1024 + reply.content.length(), 1 << 30);
  net::HttpCapsulator writer(&out);
  writer.writeStatusLine(u"HTTP/1.1", reply.status, reply.reason);
  writer.writeHeaders(reply.headers);
  if (!head && !m_file) writer.writeRaw(reply.content);
  Binary bytes(out.data(), out.available());
  m_channel->send(bytes);
  if (m_file) {
    _pumpFile();
  } else if (m_closeAfterReply) {
    m_channel->closeAfterSend();
  }
}

void HttpServerConnection::_pumpFile() {
  while (m_file && m_channel->unsentBytes() < FILE_WINDOW) {
    if (m_fileRemaining <= 0) {
      m_file.reset();
      if (m_closeAfterReply) {
        m_channel->closeAfterSend();
      } else {
        _process();  // a request that waited behind the file
        _resumeReceive();
      }
      return;
    }
    Binary piece;
    const int want = static_cast<int>(m_fileRemaining < FILE_PIECE ? m_fileRemaining : FILE_PIECE);
    if (!m_file->readAt(piece, m_filePos, want) || piece.length() == 0) {
      // The file shrank under us: the promised length cannot be kept, so end the connection.
      m_file.reset();
      m_channel->abort();
      return;
    }
    m_filePos += piece.length();
    m_fileRemaining -= piece.length();
    m_channel->send(piece);
  }
}

void HttpServerConnection::_onSent() {
  if (m_file) _pumpFile();
}

void HttpServerConnection::_fail(int status, const String& reason) {
  if (m_waiting) {
    // This answer ends the connection; the deferred one would come after it.
    m_waiting->connection = nullptr;
    m_waiting.reset();
  }
  m_closeAfterReply = true;
  m_input.clear();
  net::HttpRequest request;
  request.method = u"GET";
  HttpReply reply;
  reply.setText(status, reason, u"text/plain; charset=utf-8",
                String::valueOf(status) + u" " + reason + u"\n");
  _send(request, reply);
}

}  // namespace server
}  // namespace gt
