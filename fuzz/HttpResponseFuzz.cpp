// HTTP response assembly on arbitrary bytes arriving in arbitrary chunks, then a close.
#include <cstdint>
#include <cstdlib>

#include "net/http/HttpResponse.h"
#include "net/http/HttpResponseReader.h"

using gt::net::HttpResponse;
using gt::net::HttpResponseReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 262144) return 0;
  // The first byte picks the buffer limit (small ones reach the overflow paths), the second
  // seeds the chunk sizes.
  const int limit = 64 << (data[0] % 12);
  uint32_t seed = data[1] | 1u;
  data += 2;
  size -= 2;
  HttpResponseReader reader(limit, 1024);
  reader.onResponse = [limit](HttpResponse& r) {
    if (r.content.length() > limit) std::abort();
  };
  size_t pos = 0;
  while (pos < size) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 97;
    if (n > size - pos) n = size - pos;
    bool ok = reader.feed(data + pos, static_cast<int>(n));
    if (ok == reader.isFailed()) std::abort();
    pos += n;
  }
  reader.finish();
  return 0;
}
