#pragma once
// The single-threaded event loop that drives every non-blocking socket of the system: handlers
// register their descriptor, the owner turns the loop with select() on one thread, and the
// selector calls each handler back with its ready events and with a periodic tick.
// Built on epoll: a descriptor is in the kernel's interest list only while its handler wants
// something, and a handler's wanted events are asked again only after it ran or was touched, so
// a turn costs what the ready sockets cost, not what the registered ones do.
// The selector does not own its handlers. Everything here runs on the loop thread only.

#include <sys/epoll.h>

#include <vector>

#include "core/lang/HashMap.h"
#include "core/util/Timer.h"
#include "net/socket/ISocketEventHandler.h"

namespace gt {
namespace net {

class SocketEventSelector {
 public:
  // At most this many descriptors can be registered at once.
  static constexpr int MAX_HANDLERS = 65535;

  // tickMs: interval of the tick (onEvent(0) to every handler); negative counts as 0, which ticks
  // at the end of every select().
  explicit SocketEventSelector(int tickMs);
  SocketEventSelector(const SocketEventSelector&) = delete;
  SocketEventSelector& operator=(const SocketEventSelector&) = delete;
  // Forgets the handlers without deleting them.
  virtual ~SocketEventSelector();

  // False for a null handler, handle -1, a full selector or a handle already registered.
  // Loop thread only.
  bool addEventHandler(int handle, ISocketEventHandler* handler);
  // Safe from inside onEvent, also for the handler being called: its pending events of the
  // current turn are dropped. Loop thread only.
  void removeEventHandler(int handle);
  // The handler's wanted events may have changed outside its own onEvent (another handler's
  // callback sent on it, its owner granted or paused reading): they are asked again before the
  // next wait. A handler's events are asked again anyway after each of its onEvent calls and
  // after every tick. Loop thread only.
  void touch(int handle);
  // One turn: wait up to timeoutMs (-1: no limit, but never past the next tick) for ready
  // sockets, deliver them, then the tick when due. Loop thread only; a nested call from inside
  // a handler delivers nothing.
  void select(int timeoutMs);

  // Ends the current (or next) wait of select() early, e.g. so that a loop notices a stop
  // request at once. Any thread.
  void wake();

  // Number of registered handles. Loop thread only.
  int count() const { return m_handlers.count(); }

 private:
  struct HandlerItem {
    ISocketEventHandler* handler;
    // Tells a registration from a later one of the same descriptor number.
    unsigned serial;
    // The events the kernel watches for it (0: not in the interest list).
    int watched;
    bool dirty;
  };
  struct EventItem {
    ISocketEventHandler* handler;
    int flags;
    int handle;
    unsigned serial;
  };

  void _poll(int timeoutMs);
  void _tick();
  void _dispatch();
  void _refresh();
  void _watch(int handle, HandlerItem* item, int mask);

  core::HashMap<int, HandlerItem> m_handlers;
  core::Array<EventItem> m_dispatchList;
  std::vector<int> m_dirty;
  std::vector<epoll_event> m_ready;
  int m_epoll;
  // An eventfd in the interest list, for wake().
  int m_wakeFd;
  unsigned m_nextSerial = 0;
  // Registrations in the kernel's interest list.
  int m_watchedCount = 0;
  bool m_dispatching;
  core::Timer m_tickTimer;
};

}  // namespace net
}  // namespace gt
