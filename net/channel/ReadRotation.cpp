#include "net/channel/ReadRotation.h"

#include <algorithm>

#include "net/channel/TcpSocketChannel.h"

namespace gt {
namespace net {

ReadRotation::Member::~Member() {
  if (m_rotation) m_rotation->leave(this);
}

ReadRotation::ReadRotation(TcpSocketChannel* link, int room, int slice)
    : m_link(link), m_room(room), m_slice(slice) {
  m_link->onWritable = [this]() { serve(); };
}

ReadRotation::~ReadRotation() {
  m_link->onWritable = nullptr;
  for (Member* member : m_ring) member->m_rotation = nullptr;
}

bool ReadRotation::hasRoom() const {
  return m_link->isValid() && m_link->pendingBytes() < m_room;
}

bool ReadRotation::mayRead(Member* member) {
  // Those already waiting go first; a newcomer takes its place behind them.
  if (m_ring.empty() && hasRoom()) return true;
  _enqueue(member);
  return false;
}

void ReadRotation::_enqueue(Member* member) {
  if (member->m_rotation == this) return;
  member->m_rotation = this;
  m_ring.push_back(member);
  // Served at the next write readiness of the link: at once when it has room, else once the
  // kernel's backlog falls below the low-water mark.
  m_link->requestWritable();
}

void ReadRotation::leave(Member* member) {
  if (member->m_rotation != this) return;
  member->m_rotation = nullptr;
  m_ring.erase(std::remove(m_ring.begin(), m_ring.end(), member), m_ring.end());
}

void ReadRotation::serve() {
  if (m_serving) return;
  m_serving = true;
  // Each member present now gets at most one slice per call, in ring order; one with more to
  // read goes to the back, so the next drain starts with the others.
  size_t turns = m_ring.size();
  while (turns-- > 0 && !m_ring.empty() && hasRoom()) {
    Member* member = m_ring.front();
    m_ring.pop_front();
    member->m_rotation = nullptr;
    if (member->pullSlice(m_slice) && member->m_rotation == nullptr) {
      member->m_rotation = this;
      m_ring.push_back(member);
    }
  }
  m_serving = false;
  if (!m_ring.empty() && m_link->isValid()) m_link->requestWritable();
}

}  // namespace net
}  // namespace gt
