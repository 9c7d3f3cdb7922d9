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
  // Header and payload sit back to back in the one send queue, so frames never interleave.
  if (!send(SizeHeaderCapsulator::header(payload.length()))) return false;
  return send(payload);
}

bool SizeHeaderTcpSocketChannel::feed(const Binary& chunk) {
  allowReceive(chunk.length());
  if (!m_recvStream.write(chunk)) {
    abort();
    return false;
  }
  SizeHeaderCapsulator capsulator(&m_recvStream);
  Binary packet;
  // A callback that closes, aborts or winds down the channel has stopped reading: the frames
  // still buffered are not delivered after that.
  const int state = m_state;
  while (m_state == state && capsulator.read(&packet)) {
    if (!packet.isEmpty() && onPacket) onPacket(packet);
  }
  return true;
}

}  // namespace net
}  // namespace gt
