#pragma once
// One accepted connection of an HttpServer: reads requests one after the other within the
// server's limits and deadline, answers each through the server's handler, and streams file
// bodies in pieces so that a large download never sits in memory whole. Owned by the
// HttpServer; loop thread only.

#include <memory>

#include "core/io/RandomAccessFile.h"
#include "core/io/StreamBuffer.h"
#include "core/util/Timer.h"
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
  // peer: the source address whose share of the server's per-address cap this connection
  // holds; given back when it is deleted.
  HttpServerConnection(HttpServer* server, net::Socket* accepted,
                       net::SocketEventSelector* selector, const net::IpAddress& peer);
  ~HttpServerConnection();

  // True once the connection has closed; the server deletes it at its next update.
  bool isFinished() const { return m_finished; }
  // Goes on with buffered requests that waited for a new turn. Loop thread only.
  void resume();
  // Answers 408 and closes when the request being read missed its deadline; resets a connection
  // whose refusal the peer has not taken within the same time. nowMs: Clock::millis().
  void checkDeadline(long long nowMs);
  // Unread input plus unsent output.
  long long bufferedBytes() const;
  // Since when the connection has waited on its peer for a request (or for taking a refusal),
  // -1 when it is not waiting so (idle between requests, answering, streaming a file).
  long long waitingSince() const;
  // Tells the peer 408 as far as the socket takes it at once; the server deletes the connection
  // right after, to make room for a new one.
  void evict();

 private:
  friend class HttpDeferredReply;
  void _onReceived(core::Binary& bytes);
  // Parses and answers as many whole requests as are buffered, one at a time.
  void _process();
  // Takes the next whole request out of the input; false while it is incomplete (its deadline
  // running), while earlier replies wait unread, or after refusing it.
  bool _takeRequest(net::HttpRequest* request);
  // Refuses the request being read: a log line of its kind, then _fail.
  void _refuse(int status, const core::String& kind);
  // Lets the socket read what still fits in the input, so it never holds more than one
  // request's worth.
  void _grantReceive();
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
  // Tops up the socket's queue from the open file; closes the file at its end.
  void _pumpFile();
  void _onSent();

  // Bytes of file body queued ahead of the socket at most.
  static const int FILE_WINDOW = 256 * 1024;
  static const int FILE_PIECE = 64 * 1024;
  // Unsent reply bytes above which no further request is read: a client that pipelines without
  // reading the answers waits instead of growing the send queue.
  static const int OUTPUT_WINDOW = 256 * 1024;

  HttpServer* m_server;
  net::IpAddress m_peer;
  std::unique_ptr<net::TcpSocketChannel> m_channel;
  core::StreamBuffer m_input;
  // Buffered bytes already searched in vain for the end of the header block.
  int m_headerScanned = 0;
  // The head of a request whose body is still arriving, parsed once.
  bool m_haveHead = false;
  int m_headLength = 0;
  long long m_bodyLength = 0;
  net::HttpRequest m_head;
  // Runs from the connection's start or a later request's first byte until the request is
  // whole, and from a refusal until the connection is gone.
  bool m_deadlineArmed = false;
  core::Timer m_deadline;
  // Set while requests wait for the peer to read earlier replies.
  bool m_outputHeld = false;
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
  unsigned long long m_turn = 0;
  int m_turnRequests = 0;
};

}  // namespace server
}  // namespace gt
