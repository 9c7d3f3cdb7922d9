#pragma once
// Turns the byte stream of an HTTP connection into complete responses, one callback each:
// status line, headers, then a body by length, by chunks, until the peer closes, or none.
// Free of sockets so it can be fed arbitrary chunks by tests and fuzzers; HttpClientChannel
// owns one. A hostile peer cannot make it wait or allocate without bound: oversized header
// blocks, chunk-size lines and negative or absurd sizes break the stream instead.

#include <functional>

#include "core/io/StreamBuffer.h"
#include "core/lang/Binary.h"
#include "net/http/HttpResponse.h"

namespace gt {
namespace net {

class HttpResponseReader {
 public:
  enum State {
    STATE_STATUS_LINE = 0,
    STATE_HEADERS = 1,
    STATE_BODY = 2,
    STATE_COMPLETE = 3,
    STATE_FAILED = 4,  // the stream broke; nothing more is read
  };
  // Bytes a status line or a header block may take, without its closing CRLF (CRLF CRLF).
  static constexpr int MAX_HEADER_BYTES = 65536;
  // Bytes a chunk-size line may take, without its CRLF.
  static constexpr int MAX_CHUNK_LINE = 1024;

  // Called once per complete response; the response is reset after the call returns.
  std::function<void(HttpResponse&)> onResponse;

  // limit bounds the bytes buffered at once and every body; compactThreshold as StreamBuffer.
  HttpResponseReader(int limit, int compactThreshold);
  virtual ~HttpResponseReader() = default;

  // Appends the bytes and delivers every response they complete. False once the stream is
  // broken (buffer overflow or a bound exceeded); the connection must then be dropped.
  bool feed(const core::Binary& bytes);
  bool feed(const void* data, int count);
  // The peer closed: a body running until close completes with everything buffered.
  void finish();
  // Stops reading for good (the owner lost interest, e.g. from inside onResponse).
  void abandon() { _fail(); }

  int getState() const { return m_state; }
  // Received bytes not yet part of a delivered response.
  int buffered() const { return m_buffer.available(); }
  bool isFailed() const { return m_state == STATE_FAILED; }
  // The stream broke because the response would not fit the limit (a declared length, a chunk or
  // the bytes buffered beyond it), not because it was malformed.
  bool isOverLimit() const { return m_overLimit; }
  // Later bytes and responses are checked against the new limit; what is held stays.
  void setLimit(int limit);
  // The response being assembled.
  const HttpResponse& current() const { return m_response; }

 private:
  enum BodyMode { BODY_UNKNOWN, BODY_LENGTH, BODY_CHUNKED, BODY_UNTIL_CLOSE };

  void _run();
  // One step of the body; false to wait for more bytes.
  bool _body();
  void _complete();
  void _fail();
  void _failOverLimit();

  core::StreamBuffer m_buffer;
  int m_limit;
  int m_state = STATE_STATUS_LINE;
  BodyMode m_bodyMode = BODY_UNKNOWN;
  int m_contentLength = 0;
  // Bytes already searched in vain for the end of the current line or block.
  int m_scanned = 0;
  bool m_overLimit = false;
  HttpResponse m_response;
};

}  // namespace net
}  // namespace gt
