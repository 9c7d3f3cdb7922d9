#include "server/http/HttpRequestHead.h"

#include <string>

namespace gt {
namespace server {

using core::String;

namespace {

const int OK = 0;
const int BAD_REQUEST = 400;
const int PAYLOAD_TOO_LARGE = 413;
const int NOT_IMPLEMENTED = 501;

// The characters of a method or header name.
bool isTokenByte(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Control bytes (NUL, a lone CR or LF among them) are refused everywhere; a tab only inside
// values. Bytes above 127 pass and are decoded as UTF-8.
bool isControlByte(uint8_t c) {
  return c < 0x20 || c == 0x7F;
}

// A capital after the start and after each '-', small letters elsewhere.
std::string canonical(const uint8_t* p, int n) {
  std::string name(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  bool upper = true;
  for (char& c : name) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return name;
}

// "METHOD SP target SP HTTP/1.x" with single spaces, no control bytes.
bool parseRequestLine(const uint8_t* p, int n, net::HttpRequest* request) {
  int first = 0;
  while (first < n && p[first] != ' ') ++first;
  if (first == 0 || first >= n) return false;
  for (int i = 0; i < first; ++i)
    if (!isTokenByte(p[i])) return false;
  int second = first + 1;
  while (second < n && p[second] != ' ') ++second;
  if (second == first + 1 || second >= n) return false;
  for (int i = first + 1; i < second; ++i)
    if (isControlByte(p[i])) return false;
  const std::string version(reinterpret_cast<const char*>(p + second + 1),
                            static_cast<size_t>(n - second - 1));
  if (version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 || version[7] < '0' ||
      version[7] > '9')
    return false;
  request->method = String::fromUtf8(reinterpret_cast<const char*>(p), first);
  request->uri = String::fromUtf8(reinterpret_cast<const char*>(p + first + 1), second - first - 1);
  request->version = String::fromUtf8(version);
  return true;
}

// Every piece of a (possibly repeated) "Content-Length" must be the same plain decimal number.
int parseLength(const String& joined, long long maxBodyBytes, long long* length) {
  const std::string text = joined.toStdString();
  long long value = -1;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end == start) return BAD_REQUEST;
    long long piece = 0;
    for (size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return BAD_REQUEST;
      // Saturates: anything this long is above every body limit anyway.
      if (piece < (1LL << 50)) piece = piece * 10 + (c - '0');
    }
    if (value >= 0 && piece != value) return BAD_REQUEST;
    value = piece;
    if (end == text.size()) break;
    start = end + 2;
  }
  if (value > maxBodyBytes) return PAYLOAD_TOO_LARGE;
  *length = value;
  return OK;
}

}  // namespace

int HttpRequestHead::parse(const uint8_t* data, int length, long long maxBodyBytes,
                           net::HttpRequest* request, long long* bodyLength) {
  request->headers.clear();
  int lineEnd = 0;
  while (lineEnd < length && data[lineEnd] != '\r') ++lineEnd;
  if (!parseRequestLine(data, lineEnd, request)) return BAD_REQUEST;
  if (lineEnd < length && (lineEnd + 1 >= length || data[lineEnd + 1] != '\n')) return BAD_REQUEST;
  int start = lineEnd + 2;
  while (start < length) {
    int stop = start;
    while (stop < length && data[stop] != '\r') ++stop;
    if (stop < length && (stop + 1 >= length || data[stop + 1] != '\n')) return BAD_REQUEST;
    // A name runs to the colon and is a token: "Content-Length : 5" and folded lines (which
    // begin with white space) are read differently by different servers, so neither passes.
    int colon = start;
    while (colon < stop && data[colon] != ':') {
      if (!isTokenByte(data[colon])) return BAD_REQUEST;
      ++colon;
    }
    if (colon == start || colon >= stop) return BAD_REQUEST;
    int valueStart = colon + 1;
    int valueEnd = stop;
    while (valueStart < valueEnd && (data[valueStart] == ' ' || data[valueStart] == '\t'))
      ++valueStart;
    while (valueEnd > valueStart && (data[valueEnd - 1] == ' ' || data[valueEnd - 1] == '\t'))
      --valueEnd;
    for (int i = valueStart; i < valueEnd; ++i)
      if (isControlByte(data[i]) && data[i] != '\t') return BAD_REQUEST;
    const String name = String::fromUtf8(canonical(data + start, colon - start));
    const String value =
        String::fromUtf8(reinterpret_cast<const char*>(data + valueStart), valueEnd - valueStart);
    if (String* existing = request->headers.find(name)) {
      existing->append(u"\r\n").append(value);
    } else {
      request->headers.set(name, value);
    }
    start = stop + 2;
  }

  const String* lengthText = request->headers.find(u"Content-Length");
  if (request->headers.find(u"Transfer-Encoding"))
    return lengthText ? BAD_REQUEST : NOT_IMPLEMENTED;
  *bodyLength = 0;
  return lengthText ? parseLength(*lengthText, maxBodyBytes, bodyLength) : OK;
}

String HttpRequestHead::reasonOf(int status) {
  switch (status) {
    case 400:
      return u"Bad Request";
    case 408:
      return u"Request Timeout";
    case 413:
      return u"Payload Too Large";
    case 431:
      return u"Request Header Fields Too Large";
    case 501:
      return u"Not Implemented";
    case 503:
      return u"Service Unavailable";
    default:
      return u"Error";
  }
}

}  // namespace server
}  // namespace gt
