/*
 * Connects an HttpResponseReader to a TCP channel. Received bytes go through _received into the
 * reader, whose complete responses reach onResponse. Requests are encoded by HttpCapsulator into
 * m_writeBuffer and drained in one send. On close the reader is finished before the owner's
 * onClosed runs.
 */
#include "net/http/HttpClientChannel.h"

#include <climits>

#include "core/lang/Assert.h"
#include "net/http/HttpCapsulator.h"

namespace gt {
namespace net {

using core::Binary;

HttpClientChannel::HttpClientChannel(Socket* socket, SocketEventSelector* selector, int limit,
                                     int compactThreshold)
    : TcpSocketChannel(socket, selector),
      m_reader(limit, compactThreshold),
      m_writeBuffer(INT_MAX, compactThreshold) {
  // The initial allowance: _received grants back each chunk's length as it arrives, so the
  // allowance stays at the window.
  allowReceive(RECEIVE_WINDOW);
  TcpSocketChannel::onReceived = [this](Binary& chunk) { _received(chunk); };
  TcpSocketChannel::onClosed = [this]() { _closed(); };
  m_reader.onResponse = [this](HttpResponse& response) {
    if (onResponse) onResponse(response);
    // A callback that closed or aborted the connection wants nothing more from it.
    if (m_state != STATE_OPEN) m_reader.abandon();
  };
}

bool HttpClientChannel::sendRequest(const HttpRequest& request) {
  if (!isValid() || m_state != STATE_OPEN) return false;
  HttpCapsulator capsulator(&m_writeBuffer);
  bool ok = capsulator.writeRequestLine(request.method, request.uri, request.version) &&
            capsulator.writeHeaders(request.headers) &&
            (request.content.isEmpty() || capsulator.writeRaw(request.content));
  // Dropping the partly encoded request keeps a fragment of it from going out ahead of the next
  // request.
  if (!ok) {
    m_writeBuffer.clear();
    return false;
  }
  return _sendBuffered();
}

bool HttpClientChannel::sendChunk(const Binary& bytes) {
  if (!isValid() || m_state != STATE_OPEN) return false;
  if (!HttpCapsulator(&m_writeBuffer).writeChunk(bytes)) {
    m_writeBuffer.clear();
    return false;
  }
  return _sendBuffered();
}

bool HttpClientChannel::_sendBuffered() {
  Binary buf;
  // Takes everything buffered, so each send carries exactly the bytes queued by one call.
  GT_ASSERT(m_writeBuffer.read(buf, m_writeBuffer.available()));
  GT_ASSERT(m_writeBuffer.isEmpty());
  return send(buf);
}

void HttpClientChannel::_received(Binary& chunk) {
  allowReceive(chunk.length());
  // Overflow of the limit or a peer breaking the bounds resets the connection; the owner
  // sees only onClosed.
  if (!m_reader.feed(chunk)) abort();
}

void HttpClientChannel::_closed() {
  // Delivers a body that ran until close before the owner hears of the close.
  m_reader.finish();
  if (onClosed) onClosed();
}

}  // namespace net
}  // namespace gt
