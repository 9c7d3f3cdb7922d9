/*
 * Writes and parses HTTP/1 framing over the byte buffer behind m_sb. The write methods encode
 * request or status lines, header blocks and chunks as UTF-8 and append them. The read methods
 * look for CRLF-delimited units in the available bytes and consume a unit only once it is whole. A
 * read that returns false leaves the buffer as it was, so the caller can retry after more bytes
 * arrive.
 */
#include "net/http/HttpCapsulator.h"

#include <climits>
#include <cstring>

#include "core/lang/Assert.h"
#include "core/lang/Strings.h"

namespace gt {
namespace net {

using core::Binary;
using core::Dictionary;
using core::String;

namespace {

const String kCrLf(u"\r\n");

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "-"? hex digits, up to the first other character; saturates instead of overflowing.
long long parseHex(const uint8_t* p, int n) {
  int i = 0;
  bool negative = false;
  if (n > 0 && p[0] == '-') {
    negative = true;
    i = 1;
  }
  long long value = 0;
  for (; i < n; ++i) {
    int digit = hexValue(p[i]);
    if (digit < 0) break;
    // LLONG_MAX >> 4 is the largest value that still takes one more digit without overflow; past
    // it the result sticks at LLONG_MAX, or its negation after a '-'.
    if (value > (LLONG_MAX >> 4)) {
      value = LLONG_MAX;
      break;
    }
    value = value * 16 + digit;
  }
  // For example, "1a;ext" gives 26, stopping at ';', and "-5" gives -5, which readChunk refuses.
  return negative ? -value : value;
}

}  // namespace

bool HttpCapsulator::writeRequestLine(const String& method, const String& uri,
                                      const String& version) {
  return m_sb->write((method + u" " + uri + u" " + version + kCrLf).toUtf8());
}

bool HttpCapsulator::writeStatusLine(const String& version, int code, const String& reason) {
  return m_sb->write((version + u" " + String::valueOf(code) + u" " + reason + kCrLf).toUtf8());
}

bool HttpCapsulator::writeHeaders(const Dictionary<String>& headers) {
  String block;
  for (const auto& item : headers) {
    // A value holding several CRLF-joined values, as readHeaders builds for a repeated name, goes
    // out as one header line per piece.
    core::Strings pieces(item.second, kCrLf);
    for (const String& piece : pieces)
      block.append(item.first).append(u": ").append(piece).append(kCrLf);
  }
  block.append(kCrLf);
  return m_sb->write(block.toUtf8());
}

bool HttpCapsulator::writeRaw(const Binary& bytes) {
  return m_sb->write(bytes);
}

bool HttpCapsulator::writeChunk(const Binary& bytes) {
  String size = String::hexOf(bytes.length());
  Binary chunk = (size + kCrLf).toUtf8();
  chunk.append(bytes).append("\r\n");
  return m_sb->write(chunk);
}

int HttpCapsulator::_find(const char* needle, int needleLength, int maxBytes, int from) const {
  int n = m_sb->available();
  // maxBytes caps the search window, so a needle that ends beyond it counts as not found; from
  // only moves the start.
  if (n > maxBytes) n = maxBytes;
  const uint8_t* p = m_sb->data();
  for (int i = from < 0 ? 0 : from; i + needleLength <= n; ++i) {
    if (std::memcmp(p + i, needle, static_cast<size_t>(needleLength)) == 0) return i;
  }
  return -1;
}

int HttpCapsulator::findLineEnd(int maxBytes, int from) const {
  return _find("\r\n", 2, maxBytes, from);
}

int HttpCapsulator::findHeaderEnd(int maxBytes, int from) const {
  // An empty header block puts the blank line at offset 0, where no four-byte CRLFCRLF begins;
  // searching for it would find a later one instead.
  if (m_sb->available() >= 2 && m_sb->data()[0] == '\r' && m_sb->data()[1] == '\n') return 0;
  return _find("\r\n\r\n", 4, maxBytes, from);
}

bool HttpCapsulator::_readLine(String* line) {
  int end = findLineEnd(INT_MAX);
  if (end < 0) return false;
  *line = String::fromUtf8(reinterpret_cast<const char*>(m_sb->data()), end);
  m_sb->skip(end + 2);
  return true;
}

bool HttpCapsulator::readRequestLine(String* method, String* uri, String* version) {
  String line;
  if (!_readLine(&line)) return false;
  int first = line.indexOf(u' ');
  int second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
  // Missing parts come back empty: "GET /" gives method GET, uri "/" and an empty version. The
  // last part keeps any further spaces.
  if (first < 0) {
    *method = line;
    uri->clear();
    version->clear();
  } else if (second < 0) {
    *method = line.mid(0, first);
    *uri = line.mid(first + 1, line.length());
    version->clear();
  } else {
    *method = line.mid(0, first);
    *uri = line.mid(first + 1, second - first - 1);
    *version = line.mid(second + 1, line.length());
  }
  return true;
}

bool HttpCapsulator::readStatusLine(String* version, int* code, String* reason) {
  String codeText;
  // A status line splits the same way, so "HTTP/1.1 404 Not Found" gives the reason "Not Found"
  // with its inner space kept.
  if (!readRequestLine(version, &codeText, reason)) return false;
  *code = codeText.toInt();
  return true;
}

bool HttpCapsulator::readHeaders(Dictionary<String>* headers) {
  int end = findHeaderEnd(INT_MAX);
  if (end < 0) return false;
  headers->clear();
  if (end == 0) {
    m_sb->skip(2);
    return true;
  }
  const char* p = reinterpret_cast<const char*>(m_sb->data());
  // Each line is decoded on its own, so a stray 0 byte only cuts the line that holds it. The
  // first CRLF at or after a line's start ends it; the one at end ends the last line.
  int start = 0;
  for (;;) {
    int stop = start;
    while (p[stop] != '\r' || p[stop + 1] != '\n') ++stop;
    String line = String::fromUtf8(p + start, stop - start);
    String name = line.beforeFirst(u':');
    String value = line.afterFirst(u':');
    value.trim();
    // A repeated name joins its values with CRLF in one entry, which writeHeaders splits back into
    // separate lines.
    if (String* existing = headers->find(name)) {
      existing->append(kCrLf).append(value);
    } else {
      headers->set(name, value);
    }
    if (stop >= end) break;
    start = stop + 2;
  }
  // end points at the CRLFCRLF, so end + 4 consumes the last header line's CRLF and the blank
  // line.
  m_sb->skip(end + 4);
  return true;
}

bool HttpCapsulator::readContent(Binary* out, int minLength) {
  int n = m_sb->available();
  // A negative minLength takes whatever is there, even nothing. In every case all available bytes
  // are taken, not only minLength of them.
  if (minLength >= 0 && n < minLength) return false;
  Binary discard;
  Binary& pcontent = out ? *out : discard;
  if (n == 0) {
    pcontent.clear();
    return true;
  }
  GT_ASSERT(m_sb->read(pcontent, n));
  return true;
}

bool HttpCapsulator::peekChunkSize(long long* size) const {
  int end = findLineEnd(INT_MAX);
  if (end < 0) return false;
  *size = parseHex(m_sb->data(), end);
  return true;
}

bool HttpCapsulator::readChunk(Binary* out) {
  int end = findLineEnd(INT_MAX);
  if (end < 0) return false;
  long long chunk_size = parseHex(m_sb->data(), end);
  if (chunk_size < 0) return false;
  // The whole chunk must be buffered first: a "1a" size line with 26 bytes needs 2 + 2 + 26 + 2 =
  // 32 bytes. Doing the sum in long long keeps a huge size from overflowing it.
  if (static_cast<long long>(m_sb->available()) < end + 2 + chunk_size + 2) return false;
  m_sb->skip(end + 2);
  Binary discard;
  Binary& pcontent = out ? *out : discard;
  if (chunk_size == 0) {
    pcontent.clear();
  } else {
    GT_ASSERT(m_sb->read(pcontent, static_cast<int>(chunk_size)));
  }
  m_sb->skip(2);
  return true;
}

}  // namespace net
}  // namespace gt
