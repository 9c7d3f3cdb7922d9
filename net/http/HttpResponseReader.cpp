/*
 * Parses HTTP responses incrementally from the bytes held in m_buffer. feed appends them and runs
 * a state machine over the status line, the headers and the body, with HttpCapsulator doing the
 * reading. _complete hands each response to onResponse, then resets for the next. m_scanned
 * records how far a search for a line or block end got across feeds, so the same bytes are not
 * searched again. Any failure clears the buffer and sets STATE_FAILED, after which feed refuses
 * everything.
 */
#include "net/http/HttpResponseReader.h"

#include "net/http/HttpCapsulator.h"

namespace gt {
namespace net {

using core::Binary;
using core::String;

HttpResponseReader::HttpResponseReader(int limit, int compactThreshold)
    : m_buffer(limit, compactThreshold), m_limit(limit < 0 ? 0 : limit) {}

void HttpResponseReader::setLimit(int limit) {
  m_limit = limit < 0 ? 0 : limit;
  m_buffer.setLimit(m_limit);
}

bool HttpResponseReader::feed(const Binary& bytes) {
  return feed(bytes.data(), bytes.length());
}

bool HttpResponseReader::feed(const void* data, int count) {
  if (m_state == STATE_FAILED) return false;
  // The buffer refuses bytes beyond its limit, and that counts as an over-limit break.
  if (!m_buffer.write(data, count)) {
    _failOverLimit();
    return false;
  }
  _run();
  return m_state != STATE_FAILED;
}

void HttpResponseReader::finish() {
  // Only a body with no length and no chunking ends at close; in any other state the buffered
  // bytes are left as they are.
  if (m_state != STATE_BODY || m_bodyMode != BODY_UNTIL_CLOSE) return;
  HttpCapsulator(&m_buffer).readContent(&m_response.content, -1);
  _complete();
}

void HttpResponseReader::_run() {
  HttpCapsulator capsulator(&m_buffer);
  // Loops so one feed can deliver several responses: each case either advances the state and
  // loops, or returns to wait. STATE_COMPLETE lasts only during the callback, and STATE_FAILED
  // stops the loop.
  for (;;) {
    switch (m_state) {
      case STATE_STATUS_LINE: {
        // A line end found in the first MAX + 2 bytes or none at all: the same verdict
        // however the bytes were split.
        int end = capsulator.findLineEnd(MAX_HEADER_BYTES + 2, m_scanned - 1);
        if (end < 0) {
          if (m_buffer.available() >= MAX_HEADER_BYTES + 2) return _fail();
          // The next search starts one byte before this point, since a CR ending these bytes may
          // be completed by an LF that has not arrived yet.
          m_scanned = m_buffer.available();
          return;
        }
        m_scanned = 0;
        capsulator.readStatusLine(&m_response.version, &m_response.statusCode, &m_response.reason);
        m_state = STATE_HEADERS;
        break;
      }
      case STATE_HEADERS: {
        // Resumes three bytes back so that a CRLF CRLF split across feeds is still found.
        int end = capsulator.findHeaderEnd(MAX_HEADER_BYTES + 4, m_scanned - 3);
        if (end < 0) {
          if (m_buffer.available() >= MAX_HEADER_BYTES + 4) return _fail();
          m_scanned = m_buffer.available();
          return;
        }
        m_scanned = 0;
        capsulator.readHeaders(&m_response.headers);
        m_state = STATE_BODY;
        m_bodyMode = BODY_UNKNOWN;
        break;
      }
      case STATE_BODY:
        if (!_body()) return;
        break;
      default:
        return;
    }
  }
}

bool HttpResponseReader::_body() {
  HttpCapsulator capsulator(&m_buffer);
  const auto& headers = m_response.headers;
  // The framing is decided once per response, then reused on each later step. Content-Length wins
  // over Transfer-Encoding. With neither, a response with no headers or with Connection:
  // keep-alive has no body.
  if (m_bodyMode == BODY_UNKNOWN) {
    if (const String* length = headers.find(String(u"Content-Length"))) {
      // A length that can never be buffered would only make the connection wait for ever.
      long long n = length->toLongLong();
      if (n < 0) {
        _fail();
        return false;
      }
      if (n > m_limit) {
        _failOverLimit();
        return false;
      }
      m_contentLength = static_cast<int>(n);
      m_bodyMode = BODY_LENGTH;
    } else if (headers.get(String(u"Transfer-Encoding")) == u"chunked") {
      m_bodyMode = BODY_CHUNKED;
    } else if (!headers.isEmpty() && headers.get(String(u"Connection")) != u"keep-alive") {
      m_bodyMode = BODY_UNTIL_CLOSE;
    } else {
      _complete();
      return true;
    }
  }
  switch (m_bodyMode) {
    case BODY_LENGTH:
      if (!capsulator.readContent(&m_response.content, m_contentLength)) return false;
      _complete();
      return true;
    case BODY_CHUNKED: {
      int end = capsulator.findLineEnd(MAX_CHUNK_LINE + 2, m_scanned - 1);
      if (end < 0) {
        if (m_buffer.available() >= MAX_CHUNK_LINE + 2)
          _fail();
        else
          m_scanned = m_buffer.available();
        return false;
      }
      m_scanned = 0;
      long long size = 0;
      capsulator.peekChunkSize(&size);
      if (size < 0) {
        _fail();
        return false;
      }
      // Bounds the whole body, not one chunk: with a limit of 1000 and 900 bytes held, a chunk of
      // size 200 breaks the stream.
      if (size > static_cast<long long>(m_limit) - m_response.content.length()) {
        _failOverLimit();
        return false;
      }
      Binary chunk;
      if (!capsulator.readChunk(&chunk)) return false;
      // The zero-size chunk ends the body.
      if (chunk.isEmpty()) {
        _complete();
      } else {
        m_response.content.append(chunk);
      }
      return true;
    }
    default:
      // Until close: the bytes stay buffered (bounded by the limit) until finish().
      return false;
  }
}

void HttpResponseReader::_complete() {
  m_state = STATE_COMPLETE;
  if (onResponse) onResponse(m_response);
  // The callback may have broken the stream off; anything else starts the next response.
  if (m_state == STATE_FAILED) return;
  m_response.reset();
  m_bodyMode = BODY_UNKNOWN;
  m_scanned = 0;
  m_state = STATE_STATUS_LINE;
}

void HttpResponseReader::_failOverLimit() {
  m_overLimit = true;
  _fail();
}

void HttpResponseReader::_fail() {
  m_state = STATE_FAILED;
  // Held bytes are dropped, since nothing more will be parsed from them.
  m_buffer.clear();
}

}  // namespace net
}  // namespace gt
