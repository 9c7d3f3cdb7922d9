#include "net/channel/SizeHeaderTcpSocketChannel.h"

namespace gt {
namespace net {

using core::Binary;

SizeHeaderTcpSocketChannel::SizeHeaderTcpSocketChannel(Socket* socket,
                                                       SocketEventSelector* selector, int limit,
                                                       int compactThreshold)
    : TcpSocketChannel(socket, selector), m_recvStream(limit, compactThreshold) {
  allowReceive(RECEIVE_WINDOW);
  onReceived = [this](Binary& chunk) { feed(chunk); };
}

bool SizeHeaderTcpSocketChannel::sendPacket(const Binary& payload) {
  if (!isValid() || m_state != STATE_OPEN) return false;
  if (payload.length() > 0x7fffffff - SizeHeaderCapsulator::HEADER_SIZE) return false;
  // Header and payload go out back to back, so frames never interleave.
  const Binary header = SizeHeaderCapsulator::header(payload.length());
  return sendParts(header.data(), header.length(), payload.data(), payload.length());
}

bool SizeHeaderTcpSocketChannel::feed(const uint8_t* data, int count) {
  allowReceive(count);
  // A callback that closes, aborts or winds down the channel has stopped reading: the frames
  // still buffered are not delivered after that.
  const int state = m_state;
  const int header = SizeHeaderCapsulator::HEADER_SIZE;
  // An incomplete frame waits in the buffer: only the bytes that complete it join it there, so
  // the buffer never holds more than one frame and never refuses a stream that fits.
  while (!m_recvStream.isEmpty()) {
    const int held = m_recvStream.available();
    int want = header - held;
    if (held >= header) {
      const int size = SizeHeaderCapsulator::frameSize(m_recvStream.data());
      if (size < header || size > m_recvStream.getLimit()) return _broken();
      if (held >= size) {
        const int used = _deliver(m_recvStream.data(), held, state);
        if (used < 0) return _broken();
        m_recvStream.skip(used);
        if (m_state != state) return true;
        continue;
      }
      want = size - held;
    }
    if (count == 0) return true;
    const int take = want < count ? want : count;
    if (!m_recvStream.write(data, take)) return _broken();
    data += take;
    count -= take;
  }
  // The usual case: whole frames are decoded where they lie in the chunk, and only an incomplete
  // last one is kept.
  const int used = _deliver(data, count, state);
  if (used < 0) return _broken();
  if (m_state != state) return true;
  if (count > used && !m_recvStream.write(data + used, count - used)) return _broken();
  return true;
}

int SizeHeaderTcpSocketChannel::_deliver(const uint8_t* data, int count, int state) {
  int pos = 0;
  while (count - pos >= SizeHeaderCapsulator::HEADER_SIZE && m_state == state) {
    const int size = SizeHeaderCapsulator::frameSize(data + pos);
    // A size below 4 can never be consumed, and one above the limit can never be held: either
    // way the stream yields nothing more, so it ends now rather than when the limit is reached.
    if (size < SizeHeaderCapsulator::HEADER_SIZE || size > m_recvStream.getLimit()) return -1;
    if (count - pos < size) break;
    const uint8_t* payload = data + pos + SizeHeaderCapsulator::HEADER_SIZE;
    const int length = size - SizeHeaderCapsulator::HEADER_SIZE;
    pos += size;
    if (length == 0) continue;
    if (onFrame) {
      onFrame(payload, length);
    } else if (onPacket) {
      m_packet.assign(payload, length);
      onPacket(m_packet);
      // A big frame's copy is not kept for the next one.
      if (m_packet.capacity() > 65536) Binary().swap(m_packet);
    }
  }
  return pos;
}

bool SizeHeaderTcpSocketChannel::_broken() {
  m_recvStream.clear();
  abort();
  return false;
}

}  // namespace net
}  // namespace gt
