#pragma once
// A TCP channel that sends HTTP requests and delivers each complete response through
// onResponse. Owned by its client (RawHttpClient); loop thread only, callbacks included.

#include <functional>

#include "core/io/StreamBuffer.h"
#include "net/channel/TcpSocketChannel.h"
#include "net/http/HttpRequest.h"
#include "net/http/HttpResponse.h"
#include "net/http/HttpResponseReader.h"

namespace gt {
namespace net {

class HttpClientChannel : public TcpSocketChannel {
 public:
  // The receive allowance is kept at this many bytes.
  static constexpr int RECEIVE_WINDOW = 1048576;

  // Called once per complete response.
  std::function<void(HttpResponse&)> onResponse;
  // Called once when the connection closes, after a body running until close was delivered.
  // Takes the place of the base channel's callback, which this class uses itself.
  std::function<void()> onClosed;

  // limit bounds the received bytes buffered at once (and every body); compactThreshold as
  // StreamBuffer. Loop thread only.
  HttpClientChannel(Socket* socket, SocketEventSelector* selector, int limit, int compactThreshold);
  ~HttpClientChannel() override = default;

  // Queues the request exactly as given (no header is added). False unless open.
  // Loop thread only.
  bool sendRequest(const HttpRequest& request);
  // Queues one chunk of a chunked request body. False unless open. Loop thread only.
  bool sendChunk(const core::Binary& bytes);

  // The response being assembled. Loop thread only.
  const HttpResponseReader& reader() const { return m_reader; }
  // The limit of the responses still to come (see the constructor). Loop thread only.
  void setReceiveLimit(int limit) { m_reader.setLimit(limit); }

 private:
  bool _sendBuffered();
  void _received(core::Binary& chunk);
  void _closed();

  HttpResponseReader m_reader;
  core::StreamBuffer m_writeBuffer;
};

}  // namespace net
}  // namespace gt
