#pragma once
// The single-threaded event loop that drives every non-blocking socket of the system: handlers
// register their descriptor, the owner turns the loop with select() on one thread, and the
// selector calls each handler back with its ready events and with a periodic tick.
// The selector does not own its handlers. Everything here runs on the loop thread only.

#include <poll.h>

#include <vector>

#include "core/lang/Array.h"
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
  // The handler's wanted events may have changed outside its own onEvent: they are asked again
  // before the next wait. Loop thread only.
  void touch(int handle) { (void)handle; }
  // One turn: wait up to timeoutMs (-1: no limit, but never past the next tick) for ready
  // sockets, deliver them, then the tick when due. Loop thread only; a nested call from inside
  // a handler delivers nothing.
  void select(int timeoutMs);

  // Number of registered handles. Loop thread only.
  int count() const { return m_handlers.count(); }

 private:
  struct HandlerItem {
    ISocketEventHandler* handler;
    int flags;
  };
  struct EventItem {
    ISocketEventHandler* handler;
    int flags;
  };

  void _poll(int timeoutMs);
  void _tick();
  void _dispatch();

  core::HashMap<int, HandlerItem> m_handlers;
  core::Array<EventItem> m_dispatchList;
  bool m_dispatching;
  int m_interested;
  core::Timer m_tickTimer;
  // Scratch space of _poll, kept between turns so a busy loop does not allocate.
  std::vector<pollfd> m_pollFds;
  std::vector<int> m_pollMasks;
};

}  // namespace net
}  // namespace gt
