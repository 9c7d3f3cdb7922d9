/*
 * Reads and writes size-header frames over a caller's StreamBuffer. `read` peeks the size with
 * `frameSize` and consumes nothing until the whole frame is buffered, then skips the header and
 * takes the payload. `write` appends the header and then the payload, taking the header back out
 * if the payload does not fit.
 */
#include "net/channel/SizeHeaderCapsulator.h"

#include <climits>
#include <cstdint>

#include "core/lang/Assert.h"

namespace gt {
namespace net {

using core::Binary;
using int32 = int32_t;

bool SizeHeaderCapsulator::read(Binary* out) {
  if (m_sb->available() < HEADER_SIZE) return false;
  const int32_t size = frameSize(m_sb->data());
  // Example: a size field of 10 with 7 bytes buffered returns false and waits for 3 more.
  if (size < HEADER_SIZE || m_sb->available() < size) return false;
  m_sb->skip(HEADER_SIZE);
  Binary* pbuffer = out;
  GT_ASSERT(m_sb->read(*pbuffer, size - (int)sizeof(int32)));
  GT_ASSERT(pbuffer->length() == size - (int)sizeof(int32));
  return true;
}

bool SizeHeaderCapsulator::isBroken() const {
  return m_sb->available() >= HEADER_SIZE && frameSize(m_sb->data()) < HEADER_SIZE;
}

int SizeHeaderCapsulator::frameSize(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

bool SizeHeaderCapsulator::write(const Binary& payload) {
  // Keeps length plus 4 within INT_MAX, so the size field reads back as a positive int32.
  if (payload.length() > INT_MAX - HEADER_SIZE) return false;
  if (!m_sb->write(header(payload.length()))) return false;
  if (!m_sb->write(payload)) {
    // Removes the header just written, so a refused payload leaves no orphan header.
    m_sb->dropLast(HEADER_SIZE);
    return false;
  }
  return true;
}

bool SizeHeaderCapsulator::writeRaw(const Binary& bytes) {
  return m_sb->write(bytes);
}

Binary SizeHeaderCapsulator::header(int payloadLength) {
  // Example: payload length 5 gives size 9, written as bytes 09 00 00 00.
  uint32_t size = static_cast<uint32_t>(payloadLength) + HEADER_SIZE;
  uint8_t bytes[HEADER_SIZE] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  return Binary(bytes, HEADER_SIZE);
}

}  // namespace net
}  // namespace gt
