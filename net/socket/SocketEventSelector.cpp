#include "net/socket/SocketEventSelector.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "core/lang/Assert.h"
#include "core/util/Clock.h"

namespace gt {
namespace net {

namespace {

uint32_t toEpoll(int mask) {
  uint32_t events = 0;
  if (mask & ISocketEventHandler::EVENT_READ) events |= EPOLLIN;
  if (mask & ISocketEventHandler::EVENT_WRITE) events |= EPOLLOUT;
  if (mask & ISocketEventHandler::EVENT_ERROR) events |= EPOLLPRI;
  return events;
}

// The readiness rules of select(): hang-up and errors make a socket readable and writable, so the
// handler's next call sees the failure.
int toFlags(uint32_t ready, int wanted) {
  int flags = 0;
  if ((wanted & ISocketEventHandler::EVENT_READ) && (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)))
    flags |= ISocketEventHandler::EVENT_READ;
  if ((wanted & ISocketEventHandler::EVENT_WRITE) && (ready & (EPOLLOUT | EPOLLERR)))
    flags |= ISocketEventHandler::EVENT_WRITE;
  if ((wanted & ISocketEventHandler::EVENT_ERROR) && (ready & EPOLLPRI))
    flags |= ISocketEventHandler::EVENT_ERROR;
  // A hang-up the handler did not ask about would otherwise wake every wait without ever being
  // delivered.
  if (flags == 0 && (ready & (EPOLLHUP | EPOLLERR)))
    flags = wanted & (ISocketEventHandler::EVENT_READ | ISocketEventHandler::EVENT_WRITE);
  return flags;
}

}  // namespace

SocketEventSelector::SocketEventSelector(int tickMs)
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_dispatching(false),
      m_tickTimer(tickMs < 0 ? 0 : tickMs) {
  GT_ASSERT(m_epoll >= 0);
  GT_ASSERT(m_wakeFd >= 0);
  epoll_event event = {};
  event.events = EPOLLIN;
  // -1 is never a registered handle.
  event.data.fd = -1;
  GT_ASSERT(::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &event) == 0);
  m_ready.resize(256);
}

SocketEventSelector::~SocketEventSelector() {
  m_dispatchList.clear();
  m_handlers.clear();
  ::close(m_epoll);
  ::close(m_wakeFd);
}

void SocketEventSelector::wake() {
  const uint64_t one = 1;
  const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
  (void)n;
}

bool SocketEventSelector::addEventHandler(int handle, ISocketEventHandler* handler) {
  if (handler == nullptr || handle == -1) return false;
  if (m_handlers.count() > MAX_HANDLERS - 1) return false;
  if (m_handlers.contains(handle)) return false;
  m_handlers.set(handle, HandlerItem{handler, ++m_nextSerial, 0, true});
  m_dirty.push_back(handle);
  return true;
}

void SocketEventSelector::removeEventHandler(int handle) {
  HandlerItem* item = m_handlers.find(handle);
  if (item == nullptr) return;
  if (item->watched != 0) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, handle, nullptr);
    --m_watchedCount;
  }
  // Items of this registration still in the dispatch list are recognised by their serial and
  // skipped, which keeps removal constant-time however many handlers go in one turn.
  m_handlers.remove(handle);
}

void SocketEventSelector::touch(int handle) {
  HandlerItem* item = m_handlers.find(handle);
  if (item == nullptr || item->dirty) return;
  item->dirty = true;
  m_dirty.push_back(handle);
}

void SocketEventSelector::select(int timeoutMs) {
  if (m_tickTimer.getInterval() != 0) {
    int r = m_tickTimer.remaining();
    if (r < timeoutMs || timeoutMs < 0) timeoutMs = r;
  }
  _poll(timeoutMs);
  _tick();
}

void SocketEventSelector::_watch(int handle, HandlerItem* item, int mask) {
  const int wanted = mask & (ISocketEventHandler::EVENT_READ | ISocketEventHandler::EVENT_WRITE |
                             ISocketEventHandler::EVENT_ERROR);
  if (wanted == item->watched) return;
  epoll_event event = {};
  event.events = toEpoll(wanted);
  event.data.fd = handle;
  int result = 0;
  if (wanted == 0) {
    result = ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, handle, nullptr);
  } else if (item->watched == 0) {
    result = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, handle, &event);
  } else {
    result = ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, handle, &event);
    // Closed and reopened behind our back: the kernel forgot the old entry.
    if (result != 0 && errno == ENOENT)
      result = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, handle, &event);
  }
  if (item->watched != 0) --m_watchedCount;
  if (result == 0 || wanted == 0) {
    item->watched = wanted;
    if (wanted != 0) ++m_watchedCount;
    return;
  }
  // A descriptor that is no longer open is reported as an error rather than waited on forever.
  item->watched = 0;
  const int flags = wanted & (ISocketEventHandler::EVENT_READ | ISocketEventHandler::EVENT_WRITE);
  if (flags != 0) m_dispatchList.append(EventItem{item->handler, flags, handle, item->serial});
}

void SocketEventSelector::_refresh() {
  // Handlers may touch others (or themselves) while being asked; the list is walked by index.
  for (size_t i = 0; i < m_dirty.size(); ++i) {
    const int handle = m_dirty[i];
    HandlerItem* item = m_handlers.find(handle);
    if (item == nullptr || !item->dirty) continue;
    item->dirty = false;
    const int mask = item->handler->events();
    // Looked up again: the call may have registered other handlers.
    item = m_handlers.find(handle);
    if (item != nullptr) _watch(handle, item, mask);
  }
  m_dirty.clear();
}

void SocketEventSelector::_poll(int timeoutMs) {
  if (m_dispatching) return;
  m_dispatching = true;
  _refresh();
  // Descriptors found dead while refreshing are delivered without waiting.
  if (!m_dispatchList.isEmpty()) timeoutMs = 0;
  // Nothing to wait for and no limit: return rather than hang. Otherwise an idle selector still
  // paces its caller (the wait covers the wake-up descriptor alone).
  if (m_watchedCount == 0 && timeoutMs < 0) timeoutMs = -2;
  if (timeoutMs >= -1) {
    int n = ::epoll_wait(m_epoll, m_ready.data(), static_cast<int>(m_ready.size()), timeoutMs);
    for (int i = 0; i < n; ++i) {
      const int handle = m_ready[i].data.fd;
      if (handle == -1) {
        uint64_t count = 0;
        const ssize_t got = ::read(m_wakeFd, &count, sizeof(count));
        (void)got;
        continue;
      }
      HandlerItem* item = m_handlers.find(handle);
      if (item == nullptr) continue;
      const int flags = toFlags(m_ready[i].events, item->watched);
      if (flags == 0) continue;
      m_dispatchList.append(EventItem{item->handler, flags, handle, item->serial});
    }
    // A full batch: more may be ready, so the next wait gets room for them.
    if (n == static_cast<int>(m_ready.size()) && m_ready.size() < 65536) {
      m_ready.resize(m_ready.size() * 2);
    }
  }
  _dispatch();
  m_dispatching = false;
}

void SocketEventSelector::_tick() {
  if (!m_tickTimer.isExpired()) return;
  m_tickTimer.advance();
  if (m_dispatching) return;
  m_dispatching = true;
  for (auto& entry : m_handlers) {
    m_dispatchList.append(EventItem{entry.second.handler, 0, entry.first, entry.second.serial});
  }
  _dispatch();
  m_dispatching = false;
}

void SocketEventSelector::_dispatch() {
  // Last collected first. An item whose registration is gone (removed, or its descriptor
  // registered anew) is skipped.
  while (!m_dispatchList.isEmpty()) {
    EventItem event = m_dispatchList.last();
    m_dispatchList.removeLast();
    HandlerItem* item = m_handlers.find(event.handle);
    if (item == nullptr || item->serial != event.serial) continue;
    event.handler->onEvent(event.flags);
    // What it wants next is asked before the next wait.
    touch(event.handle);
  }
}

}  // namespace net
}  // namespace gt
