/*
 * Binding makes the room and its session point at each other. On detach, the session's link is
 * cleared only while it still names this room.
 */
#include "server/tunnel/Room.h"

#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

void Room::attach(TunnelSession* session) {
  if (m_session) detach();
  m_session = session;
  if (session) session->setRoom(this);
}

void Room::detach() {
  _closeChannels();
  if (m_session && m_session->room() == this) m_session->setRoom(nullptr);
  m_session = nullptr;
}

}  // namespace server
}  // namespace gt
