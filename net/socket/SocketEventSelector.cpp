#include "net/socket/SocketEventSelector.h"

#include <poll.h>

#include <vector>

#include "core/util/Clock.h"

namespace gt {
namespace net {

SocketEventSelector::SocketEventSelector(int tickMs)
    : m_dispatching(false), m_interested(0), m_tickTimer(tickMs < 0 ? 0 : tickMs) {}

SocketEventSelector::~SocketEventSelector() {
  m_dispatchList.clear();
  m_handlers.clear();
}

bool SocketEventSelector::addEventHandler(int handle, ISocketEventHandler* handler) {
  if (handler == nullptr || handle == -1) return false;
  if (m_handlers.count() > MAX_HANDLERS - 1) return false;
  if (m_handlers.contains(handle)) return false;
  m_handlers.set(handle, HandlerItem{handler, 0});
  return true;
}

void SocketEventSelector::removeEventHandler(int handle) {
  HandlerItem* item = m_handlers.find(handle);
  if (item == nullptr) return;
  ISocketEventHandler* handler = item->handler;
  for (int i = m_dispatchList.count() - 1; i >= 0; --i) {
    if (m_dispatchList[i].handler == handler) m_dispatchList.removeAt(i);
  }
  m_handlers.remove(handle);
}

void SocketEventSelector::select(int timeoutMs) {
  if (m_tickTimer.getInterval() != 0) {
    int r = m_tickTimer.remaining();
    if (r < timeoutMs || timeoutMs < 0) timeoutMs = r;
  }
  _poll(timeoutMs);
  _tick();
}

void SocketEventSelector::_poll(int timeoutMs) {
  if (m_dispatching) return;
  m_dispatching = true;
  m_interested = 0;

  // One poll() over every interested descriptor: unlike select() it has no limit at 1024.
  std::vector<pollfd>& fds = m_pollFds;
  std::vector<int>& wanted = m_pollMasks;
  fds.clear();
  wanted.clear();
  for (auto& entry : m_handlers) {
    int mask = entry.second.handler->events();
    if (mask == 0) continue;
    short ev = 0;
    if (mask & ISocketEventHandler::EVENT_READ) ev |= POLLIN;
    if (mask & ISocketEventHandler::EVENT_WRITE) ev |= POLLOUT;
    if (mask & ISocketEventHandler::EVENT_ERROR) ev |= POLLPRI;
    pollfd p;
    p.fd = entry.first;
    p.events = ev;
    p.revents = 0;
    fds.push_back(p);
    wanted.push_back(mask);
    ++m_interested;
  }

  if (m_interested > 0 && timeoutMs >= -1) {
    int n = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    if (n > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        short r = fds[i].revents;
        if (r == 0) continue;
        // The readiness rules of select(): hang-up and errors make a socket readable and
        // writable, so the handler's next call sees the failure. A descriptor that is no
        // longer open is reported the same way rather than being polled forever.
        if (r & POLLNVAL) r |= POLLERR;
        int flags = 0;
        if ((wanted[i] & ISocketEventHandler::EVENT_READ) && (r & (POLLIN | POLLHUP | POLLERR)))
          flags |= ISocketEventHandler::EVENT_READ;
        if ((wanted[i] & ISocketEventHandler::EVENT_WRITE) && (r & (POLLOUT | POLLERR)))
          flags |= ISocketEventHandler::EVENT_WRITE;
        if ((wanted[i] & ISocketEventHandler::EVENT_ERROR) && (r & POLLPRI))
          flags |= ISocketEventHandler::EVENT_ERROR;
        // A hang-up the handler did not ask about would otherwise wake every poll() without
        // ever being delivered.
        if (flags == 0 && (r & (POLLHUP | POLLERR)))
          flags = wanted[i] & (ISocketEventHandler::EVENT_READ | ISocketEventHandler::EVENT_WRITE);
        if (flags == 0) continue;
        HandlerItem* item = m_handlers.find(fds[i].fd);
        if (item != nullptr) item->flags |= flags;
      }
    }
  }

  for (auto& entry : m_handlers) {
    if (entry.second.flags != 0) {
      m_dispatchList.append(EventItem{entry.second.handler, entry.second.flags});
      entry.second.flags = 0;
    }
  }
  _dispatch();

  // An idle selector still paces its caller.
  if (m_interested == 0 && timeoutMs > 0) core::Clock::sleep(timeoutMs);
  m_dispatching = false;
}

void SocketEventSelector::_tick() {
  if (!m_tickTimer.isExpired()) return;
  m_tickTimer.advance();
  if (m_dispatching) return;
  m_dispatching = true;
  for (auto& entry : m_handlers) m_dispatchList.append(EventItem{entry.second.handler, 0});
  _dispatch();
  m_dispatching = false;
}

void SocketEventSelector::_dispatch() {
  // Last collected first; removeEventHandler() prunes the list while we walk it.
  while (!m_dispatchList.isEmpty()) {
    EventItem item = m_dispatchList.last();
    m_dispatchList.removeLast();
    item.handler->onEvent(item.flags);
  }
}

}  // namespace net
}  // namespace gt
