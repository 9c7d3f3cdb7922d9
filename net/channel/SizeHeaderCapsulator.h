#pragma once
// The size-header frame codec: each frame is a 32-bit little-endian size (counting its own four
// bytes) followed by the payload. A stateless view over a StreamBuffer owned by the caller;
// a partial frame simply stays in the buffer.

#include "core/io/StreamBuffer.h"
#include "core/lang/Binary.h"

namespace gt {
namespace net {

class SizeHeaderCapsulator {
 public:
  static constexpr int HEADER_SIZE = 4;

  explicit SizeHeaderCapsulator(core::StreamBuffer* sb) : m_sb(sb) {}

  // Takes one whole frame's payload into out (replacing its contents). False, consuming nothing,
  // while the frame is incomplete or when the size field is below 4 (such a stream never yields
  // another frame).
  [[nodiscard]] bool read(core::Binary* out);
  // True when the buffer starts with a size field below 4: such a stream never yields another
  // frame.
  bool isBroken() const;
  // Appends header and payload; false, leaving the buffer as it was, when they do not fit.
  [[nodiscard]] bool write(const core::Binary& payload);
  // Appends bytes without a header.
  [[nodiscard]] bool writeRaw(const core::Binary& bytes);

  // The size field at p (4 readable bytes): the frame's whole length, header included.
  static int frameSize(const uint8_t* p);
  // The header for a payload of the given length (little-endian length + 4).
  static core::Binary header(int payloadLength);

 private:
  core::StreamBuffer* m_sb;
};

}  // namespace net
}  // namespace gt
