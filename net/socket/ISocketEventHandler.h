#pragma once
// The interface of everything that owns a socket driven by a SocketEventSelector. The selector
// does not own its handlers; handlers and selector live on one thread.

namespace gt {
namespace net {

class ISocketEventHandler {
 public:
  enum { EVENT_READ = 1, EVENT_WRITE = 2, EVENT_ERROR = 4 };

  // The event bits wanted now; 0 asks for nothing. Loop thread only.
  virtual int events() = 0;
  // The ready bits; 0 is the periodic tick. Loop thread only.
  virtual void onEvent(int flags) = 0;
  virtual ~ISocketEventHandler() {}
};

}  // namespace net
}  // namespace gt
