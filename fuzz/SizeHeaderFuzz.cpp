// The size-header receive path on arbitrary bytes in arbitrary chunks, checked against a
// straightforward reading of the whole stream.
//
// Input: byte 0 picks the buffer limit, byte 1 the compaction threshold, byte 2 seeds the chunk
// sizes; the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/lang/Binary.h"
#include "net/channel/SizeHeaderTcpSocketChannel.h"

using gt::core::Binary;
using gt::net::SizeHeaderTcpSocketChannel;

namespace {

// Payloads of the whole frames that end within the first `end` bytes, empty ones left out.
// *broken: the parse stopped at a size field below 4 or above the limit, which ends the stream.
std::vector<std::string> referenceFrames(const uint8_t* p, size_t end, int limit, size_t* consumed,
                                         bool* broken) {
  std::vector<std::string> frames;
  size_t pos = 0;
  *broken = false;
  while (end - pos >= 4) {
    int32_t size = static_cast<int32_t>(
        static_cast<uint32_t>(p[pos]) | (static_cast<uint32_t>(p[pos + 1]) << 8) |
        (static_cast<uint32_t>(p[pos + 2]) << 16) | (static_cast<uint32_t>(p[pos + 3]) << 24));
    if (size < 4 || size > limit) {
      *broken = true;
      break;
    }
    if (static_cast<size_t>(size) > end - pos) break;
    if (size > 4) frames.emplace_back(reinterpret_cast<const char*>(p + pos + 4), size - 4);
    pos += static_cast<size_t>(size);
  }
  *consumed = pos;
  return frames;
}

bool isPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 20) return 0;
  const int limit = 16 + (data[0] % 64) * 64;
  const int threshold = data[1] * 16;
  uint32_t seed = data[2] * 2654435761u + 1;
  const uint8_t* stream = data + 3;
  const size_t length = size - 3;

  SizeHeaderTcpSocketChannel channel(nullptr, nullptr, limit, threshold);
  std::vector<std::string> delivered;
  channel.onPacket = [&](Binary& p) {
    if (p.isEmpty()) std::abort();  // empty payloads are consumed silently
    delivered.push_back(p.toStdString());
  };

  size_t accepted = 0;
  size_t consumed = 0;
  bool broken = false;
  while (accepted < length) {
    seed = seed * 1103515245u + 12345u;
    size_t chunk = 1 + (seed >> 16) % 97;
    if (chunk > length - accepted) chunk = length - accepted;
    Binary bytes(stream + accepted, static_cast<int>(chunk));
    if (!channel.feed(bytes)) {
      // Refused only for a broken size field (below 4 or above the limit): a stream of frames
      // that fit is never refused. The frames before the break may have come out, nothing
      // beyond them.
      std::vector<std::string> before =
          referenceFrames(stream, accepted, limit, &consumed, &broken);
      size_t upTo = 0;
      std::vector<std::string> all =
          referenceFrames(stream, accepted + chunk, limit, &upTo, &broken);
      if (!broken) std::abort();
      if (!isPrefix(before, delivered) || !isPrefix(delivered, all)) std::abort();
      if (channel.bufferedBytes() != 0) std::abort();
      return 0;
    }
    accepted += chunk;
    if (channel.bufferedBytes() > limit) std::abort();
  }

  // Every frame completed by the accepted bytes came out once, in order, and nothing else.
  std::vector<std::string> expected = referenceFrames(stream, accepted, limit, &consumed, &broken);
  if (broken) std::abort();
  if (delivered != expected) std::abort();
  if (static_cast<size_t>(channel.bufferedBytes()) != accepted - consumed) std::abort();
  return 0;
}
