/*
 * Drives one accepted HTTP connection. Bytes arrive through the channel's onReceived into a
 * bounded input buffer. _process pulls whole requests out with _takeRequest and hands each to the
 * server's handler in _dispatch. _send then writes the reply, or starts a file that _pumpFile tops
 * up as onSent reports progress. Only one answer is in flight at a time: a streamed file, a
 * deferred reply in m_waiting, a pending close after a refusal, or output above OUTPUT_WINDOW each
 * stop the loop until the matching event restarts it. A deferred reply reaches the connection
 * through a shared HttpPendingReply, and its connection pointer is cleared once the request is
 * answered or the connection is destroyed.
 */
#include "server/http/HttpServerConnection.h"

#include "net/http/HttpCapsulator.h"
#include "server/base/ServerLog.h"
#include "server/http/HttpRequestHead.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;

namespace {
// One whole request and nothing more: a client that pipelines waits in its socket.
int inputLimit(const HttpServerLimits& limits) {
  // The 4 bytes are the CRLF CRLF that ends the header block. For example, maxHeaderBytes 8192 and
  // maxBodyBytes 1000000 give 1008196 bytes, the largest request that can pass both checks.
  return limits.maxHeaderBytes + 4 + limits.maxBodyBytes;
}
}  // namespace

// Replaces status, reason, Content-Type and body, and clears filePath, so a reply that had named a
// file is sent from content instead; other headers already set are kept.
void HttpReply::setText(int code, const String& text, const String& contentType,
                        const String& body) {
  status = code;
  reason = text;
  headers[u"Content-Type"] = contentType;
  content = body.toUtf8();
  filePath.clear();
}

// The input buffer's limit is one request's worth. An invalid channel leaves the connection
// finished without hooking any callback, so the server drops it at its next check of isFinished.
HttpServerConnection::HttpServerConnection(HttpServer* server, net::Socket* accepted,
                                           net::SocketEventSelector* selector,
                                           const net::IpAddress& peer)
    : m_server(server), m_peer(peer), m_input(inputLimit(server->m_limits), 256 * 1024) {
  m_channel.reset(new net::TcpSocketChannel(accepted, selector));
  if (!m_channel->isValid()) {
    m_finished = true;
    return;
  }
  m_channel->setIdleTimeout(server->m_limits.idleTimeoutMs);
  m_channel->onReceived = [this](Binary& bytes) { _onReceived(bytes); };
  m_channel->onSent = [this](int) { _onSent(); };
  // Closing only marks the connection; deleting it is left to the server.
  m_channel->onClosed = [this]() { m_finished = true; };
  m_channel->onTimeout = [this]() { m_channel->abort(); };
  // A client connects to send a request: the first one is due at once.
  m_deadline.restart(server->m_limits.requestTimeoutMs);
  m_deadlineArmed = true;
  // Nothing is read until this first grant, since receiving is only ever allowed up to the room
  // left in the input.
  _grantReceive();
}

// Marking the record as taken tells _dispatch neither to send this reply nor to forget the request
// when the handler returns. With no pending record the handle is empty and its complete() does
// nothing.
HttpDeferredReply HttpReply::defer() {
  if (pending) pending->taken = true;
  return HttpDeferredReply(pending);
}

// Only the first call counts, because answered is set before anything else; a repeated call, or
// one after the connection cleared its pointer, is ignored.
void HttpDeferredReply::complete(HttpReply reply) {
  if (!m_pending || m_pending->answered) return;
  m_pending->answered = true;
  // Dropping the reply's own link keeps a parked reply from holding its record alive through
  // itself.
  reply.pending.reset();
  HttpServerConnection* connection = m_pending->connection;
  if (!connection) return;  // closed before the answer came
  // Sending now would run _send and _process inside _dispatch while the handler is still on the
  // stack.
  if (connection->m_inHandler) {
    m_pending->reply = std::move(reply);  // sent once the handler returns
    return;
  }
  connection->_completeDeferred(reply);
}

// Clearing the waiting record's pointer turns a later complete() into a no-op rather than a call
// on a deleted object. onClosed is unhooked so close() cannot mark this half-destroyed connection.
// The peer's per-address slot is released even for a connection that was invalid from the start.
HttpServerConnection::~HttpServerConnection() {
  if (m_waiting) m_waiting->connection = nullptr;
  if (m_channel) {
    m_channel->onClosed = nullptr;
    m_channel->close();
  }
  m_server->m_perAddress.release(m_peer);
}

void HttpServerConnection::checkDeadline(long long nowMs) {
  // The deadline is not enforced while a file streams.
  if (!m_deadlineArmed || m_finished || m_file || !m_deadline.isExpiredAt(nowMs)) return;
  // A connection already closing after a refusal has its answer queued, so it is reset rather than
  // refused a second time.
  if (m_closeAfterReply) {
    m_channel->abort();
    return;
  }
  _refuse(408, u"request too slow");
}

long long HttpServerConnection::bufferedBytes() const {
  return m_input.available() + (m_channel ? m_channel->unsentBytes() : 0);
}

// Smaller values mean longer waits, which lets the slowest waiter be chosen.
long long HttpServerConnection::waitingSince() const {
  return m_deadlineArmed && !m_file && !m_finished ? m_deadline.getStart() : -1;
}

void HttpServerConnection::evict() {
  if (m_finished) return;
  // A connection already closing after a refusal is left to finish; any other gets a 408 through
  // _fail, which also marks it to close.
  if (!m_closeAfterReply) {
    ServerLog::refusal(m_server->m_name, u"slowest request dropped for a new connection",
                       m_peer.toString());
    _fail(408, HttpRequestHead::reasonOf(408));
  }
}

void HttpServerConnection::_grantReceive() {
  if (m_finished || m_closeAfterReply) return;
  // Subtracting what the channel may already read keeps grants from adding up past the limit. For
  // example, a limit of 1008196 with 1000 bytes buffered and 4096 still allowed grants 1003100
  // more.
  const int room = m_input.getLimit() - m_input.available() - m_channel->receiveAllowance();
  if (room > 0) m_channel->allowReceive(room);
}

void HttpServerConnection::_onReceived(Binary& bytes) {
  if (m_closeAfterReply) return;  // the rest of a refused request is not read
  // The allowance never exceeds the room left, so this holds unless that bookkeeping broke.
  if (!m_input.write(bytes)) {
    _fail(413, u"Payload Too Large");
    return;
  }
  _process();
}

bool HttpServerConnection::_takeRequest(net::HttpRequest* request) {
  const HttpServerLimits& limits = m_server->m_limits;
  // Reading stops while more than OUTPUT_WINDOW reply bytes are unsent; _onSent runs _process
  // again once the queue drains to the window.
  m_outputHeld = m_channel->unsentBytes() > OUTPUT_WINDOW;
  if (!m_haveHead && !m_outputHeld) {
    net::HttpCapsulator capsulator(&m_input);
    const int searchable = limits.maxHeaderBytes + 4;
    // Scanning resumes from m_headerScanned, so a header that arrives slowly is not searched from
    // the start on every read.
    const int headerEnd = capsulator.findHeaderEnd(searchable, m_headerScanned);
    if (headerEnd < 0) {
      // No end found within maxHeaderBytes + 4 bytes means the header is too large; fewer bytes
      // means it may still be arriving.
      if (m_input.available() >= searchable) {
        _refuse(431, u"request header too large");
        return false;
      }
      // The last three bytes may begin the CRLF CRLF that the next ones complete.
      m_headerScanned = m_input.available() > 3 ? m_input.available() - 3 : 0;
    } else {
      // parse returns 0 on success, or the HTTP status to refuse with, and yields the body length
      // taken from the head.
      const int status = HttpRequestHead::parse(m_input.data(), headerEnd, limits.maxBodyBytes,
                                                &m_head, &m_bodyLength);
      if (status != 0) {
        _refuse(status, status == 413   ? u"request body too large"
                        : status == 501 ? u"request body encoding"
                                        : u"malformed request");
        return false;
      }
      m_haveHead = true;
      // The +4 covers the blank line, so the body starts at m_headLength.
      m_headLength = headerEnd + 4;
    }
  }
  if (!m_haveHead || m_outputHeld || m_input.available() < m_headLength + m_bodyLength) {
    // The clock of a later request starts with its first byte.
    if (!m_deadlineArmed && m_input.available() > 0) {
      m_deadline.restart(limits.requestTimeoutMs);
      m_deadlineArmed = true;
    }
    return false;
  }
  *request = std::move(m_head);
  // Reset after the move so the next head is parsed into an empty request.
  m_head = net::HttpRequest();
  m_input.skip(m_headLength);
  // The cast fits because the body length is bounded by maxBodyBytes, which inputLimit already
  // holds in an int.
  if (m_bodyLength > 0) m_input.read(request->content, static_cast<int>(m_bodyLength));
  m_input.compact();
  m_haveHead = false;
  m_headerScanned = 0;
  m_deadlineArmed = false;
  // The request just consumed freed room in the input, so more may be read.
  _grantReceive();

  // Connection: close, or HTTP/1.0 without keep-alive, makes this the last request. For example,
  // HTTP/1.0 with no Connection header yields an empty value and closes.
  const String* connection = request->headers.find(u"Connection");
  const String connectionValue = connection ? connection->toLower() : String();
  if (connectionValue.contains(u"close") ||
      (request->version == u"HTTP/1.0" && !connectionValue.contains(u"keep-alive")))
    m_closeAfterReply = true;
  return true;
}

void HttpServerConnection::resume() {
  if (!m_backlog || m_finished) return;
  m_backlog = false;
  _process();
}

// A new server turn number resets the count. After REQUESTS_PER_TURN requests in one turn,
// m_backlog is set and _process stops until resume(), so one pipelining client cannot hold the
// loop.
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
  return true;
}

// m_inHandler makes complete() park an answer given during the handler. There are three outcomes.
// If the reply was not deferred, the handler's reply is sent. If it was deferred and already
// answered, the parked reply is sent. If it was deferred and not yet answered, the record stays in
// m_waiting, which stops _process until _completeDeferred.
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
  // m_waiting is emptied before sending, so the _process call at the end may take the next
  // request.
  std::shared_ptr<HttpPendingReply> pending = std::move(m_waiting);
  if (pending) pending->connection = nullptr;
  // A connection that finished while waiting sends nothing.
  if (m_finished) return;
  net::HttpRequest request;
  // The stored method keeps a HEAD reply without a body; without a record, GET is used.
  request.method = pending ? pending->method : String(u"GET");
  _send(request, reply);
  _process();
}

void HttpServerConnection::_process() {
  // Each stop has its own restart: _pumpFile at a file's end, _completeDeferred for a deferred
  // reply, _onSent for held output, and resume for a used-up turn. A close after the reply ends
  // the loop for good.
  while (!m_finished && !m_closeAfterReply && !m_file && !m_waiting) {
    // Only buffered input can make a request; the turn's share is checked before one is taken.
    if (m_input.available() == 0 || !_takeTurn()) return;
    net::HttpRequest request;
    if (!_takeRequest(&request)) return;
    ++m_turnRequests;
    _dispatch(request);
  }
}

void HttpServerConnection::_send(const net::HttpRequest& request, HttpReply& reply) {
  // For HEAD, Content-Length still states the full body length, but no body bytes are written.
  const bool head = request.method == u"HEAD";
  long long bodyLength = reply.content.length();
  if (!reply.filePath.isEmpty()) {
    m_file.reset(new core::RandomAccessFile(reply.filePath, core::RandomAccessFile::OPEN_EXISTING,
                                            core::RandomAccessFile::ACCESS_READ));
    // A file that cannot be opened turns the reply into a 500 text page sent from content.
    if (!m_file->isOpen()) {
      m_file.reset();
      reply.setText(500, u"Internal Server Error", u"text/plain; charset=utf-8",
                    u"cannot read file\n");
      bodyLength = reply.content.length();
    } else {
      bodyLength = reply.fileLength;
      m_filePos = reply.fileOffset;
      // A HEAD reply opens the file but streams nothing: with 0 remaining, _pumpFile closes it on
      // its first pass.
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
  // With a file, the close after sending waits until _pumpFile reaches the file's end.
  if (m_file) {
    _pumpFile();
  } else if (m_closeAfterReply) {
    m_channel->closeAfterSend();
  }
}

// Keeps the unsent queue near FILE_WINDOW by sending pieces of up to FILE_PIECE read at m_filePos.
// For example, with an empty queue and nothing drained, four 64 KiB pieces go out before the loop
// stops at 256 KiB.
void HttpServerConnection::_pumpFile() {
  while (m_file && m_channel->unsentBytes() < FILE_WINDOW) {
    if (m_fileRemaining <= 0) {
      m_file.reset();
      if (m_closeAfterReply) {
        m_channel->closeAfterSend();
      } else {
        _process();  // a request that waited behind the file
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
  // Draining output either tops up a streamed file or, once the queue is back within
  // OUTPUT_WINDOW, lets held requests be read.
  if (m_file) {
    _pumpFile();
  } else if (m_outputHeld && m_channel->unsentBytes() <= OUTPUT_WINDOW) {
    _process();
  }
}

void HttpServerConnection::_refuse(int status, const String& kind) {
  ServerLog::refusal(m_server->m_name, kind, m_peer.toString());
  _fail(status, HttpRequestHead::reasonOf(status));
}

void HttpServerConnection::_fail(int status, const String& reason) {
  if (m_waiting) {
    // This answer ends the connection; the deferred one would come after it.
    m_waiting->connection = nullptr;
    m_waiting.reset();
  }
  // Once this is set, _onReceived drops further bytes and _grantReceive grants nothing, so the
  // cleared input stays empty.
  m_closeAfterReply = true;
  m_input.clear();
  // A peer that does not take the answer is reset when this runs out.
  m_deadline.restart(m_server->m_limits.requestTimeoutMs);
  m_deadlineArmed = true;
  net::HttpRequest request;
  // GET, so that the error page body is written.
  request.method = u"GET";
  HttpReply reply;
  reply.setText(status, reason, u"text/plain; charset=utf-8",
                String::valueOf(status) + u" " + reason + u"\n");
  _send(request, reply);
}

}  // namespace server
}  // namespace gt
