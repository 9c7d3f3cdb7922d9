#pragma once
// One part of the reference service (the tunnel server, the web API, the file server). The
// ServerApp owns the components and drives each on one event-loop thread: the main loop, or a
// loop thread of the component's own. "Loop thread" below means that component's thread.

#include "core/lang/String.h"

namespace gt {
namespace net {
class SocketEventSelector;
}

namespace server {

class ServerComponent {
 public:
  virtual ~ServerComponent() {}
  // Short name for log lines ("tunnel").
  virtual core::String name() const = 0;
  // Opens the component's sockets on selector; false with a message when it cannot serve
  // (a port in use). Loop thread only.
  virtual bool start(net::SocketEventSelector* selector, core::String* error) = 0;
  // Called after every turn of the loop, outside any socket callback, so the component can
  // delete what closed. Loop thread only.
  virtual void update() = 0;
  // Closes everything; the selector stays alive until after this. Loop thread only.
  virtual void stop() = 0;
};

}  // namespace server
}  // namespace gt
