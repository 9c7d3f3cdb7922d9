// The server's request-head reader on arbitrary bytes: only the defined answers, and an accepted
// head has a body length within the limit and header names in their one spelling.
#include <cstdint>
#include <cstdlib>

#include "server/http/HttpRequestHead.h"

using gt::core::String;
using gt::net::HttpRequest;
using gt::server::HttpRequestHead;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // The first byte picks the body limit, 0 (the file server's) among them.
  const long long maxBody = data[0] % 4 == 0 ? 0 : 1LL << (data[0] % 24);
  HttpRequest request;
  long long length = -1;
  const int status =
      HttpRequestHead::parse(data + 1, static_cast<int>(size - 1), maxBody, &request, &length);
  if (status != 0) {
    if (status != 400 && status != 413 && status != 501) std::abort();
    return 0;
  }
  if (length < 0 || length > maxBody) std::abort();
  if (request.method.isEmpty() || request.uri.isEmpty() || request.version.isEmpty()) std::abort();
  if (request.headers.find(u"Transfer-Encoding")) std::abort();
  if (length > 0 && !request.headers.find(u"Content-Length")) std::abort();
  for (const auto& item : request.headers) {
    const String& name = item.first;
    if (name.isEmpty()) std::abort();
    bool upper = true;
    for (int i = 0; i < name.length(); ++i) {
      const char16_t c = name[i];
      if (upper && c >= u'a' && c <= u'z') std::abort();
      if (!upper && c >= u'A' && c <= u'Z') std::abort();
      upper = c == u'-';
    }
  }
  // The same bytes read again give the same head.
  HttpRequest again;
  long long lengthAgain = -1;
  if (HttpRequestHead::parse(data + 1, static_cast<int>(size - 1), maxBody, &again, &lengthAgain) !=
          0 ||
      lengthAgain != length || again.headers != request.headers || again.uri != request.uri)
    std::abort();
  return 0;
}
