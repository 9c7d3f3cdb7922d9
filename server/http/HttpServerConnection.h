#pragma once
// One accepted connection of an HttpServer: reads requests one after the other within the
// server's limits, answers each through the server's handler, and streams file bodies in
// pieces so that a large download never sits in memory whole. Owned by the HttpServer; loop
// thread only.

#include <memory>

#include "core/io/RandomAccessFile.h"
#include "core/io/StreamBuffer.h"
#include "net/channel/TcpSocketChannel.h"
#include "server/http/HttpServer.h"

namespace gt {
namespace server {

// What a connection and the deferred replies of its handler share about one request.
struct HttpPendingReply {
  // Null once the request was answered or the connection is gone.
  HttpServerConnection* connection = nullptr;
  core::String method;    // of the request, for HEAD
  bool taken = false;     // the handler deferred
  bool answered = false;  // complete() was called
  HttpReply reply;        // an answer given while the handler still ran
};

class HttpServerConnection {
 public:
  HttpServerConnection(HttpServer* server, net::Socket* accepted,
                       net::SocketEventSelector* selector);
  ~HttpServerConnection();

  // True once the connection has closed; the server deletes it at its next update.
  bool isFinished() const { return m_finished; }
  // Goes on with buffered requests that waited for a new turn. Loop thread only.
  void resume();

 private:
  friend class HttpDeferredReply;
  void _onReceived(core::Binary& bytes);
  // Parses and answers as many whole requests as are buffered, one at a time.
  void _process();
  // Answers with an error page and closes after sending it.
  void _fail(int status, const core::String& reason);
  void _send(const net::HttpRequest& request, HttpReply& reply);
  // Hands one parsed request to the server's handler and sends its reply, unless the handler
  // deferred it.
  void _dispatch(const net::HttpRequest& request);
  // The late answer of a deferred request; then the requests behind it.
  void _completeDeferred(HttpReply& reply);
  // False when this connection has had its requests for the current turn.
  bool _takeTurn();
  // Reads on again once requests that stopped reading are consumed.
  void _resumeReceive();
  // Tops up the socket's queue from the open file; closes the file at its end.
  void _pumpFile();
  void _onSent();

  // Bytes of file body queued ahead of the socket at most.
  static const int FILE_WINDOW = 256 * 1024;
  static const int FILE_PIECE = 64 * 1024;

  HttpServer* m_server;
  std::unique_ptr<net::TcpSocketChannel> m_channel;
  core::StreamBuffer m_input;
  bool m_finished = false;
  bool m_closeAfterReply = false;
  // A streamed body in progress: requests wait until it is done.
  std::unique_ptr<core::RandomAccessFile> m_file;
  long long m_fileRemaining = 0;
  long long m_filePos = 0;
  // A request whose handler deferred its reply: nothing else is answered until it is.
  std::shared_ptr<HttpPendingReply> m_waiting;
  bool m_inHandler = false;
  // Buffered requests wait for the next turn.
  bool m_backlog = false;
  // Reading stopped because the input held enough; resumed once it is consumed.
  bool m_receiveStalled = false;
  unsigned long long m_turn = 0;
  int m_turnRequests = 0;
};

}  // namespace server
}  // namespace gt
