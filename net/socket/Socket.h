#pragma once
// A movable, non-copyable owner of one IPv4 socket descriptor (TCP or UDP). Every operation on
// an invalid socket does nothing and fails. Used by one thread at a time.

#include "core/lang/Binary.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace net {

class Socket {
 public:
  enum Kind { KIND_NONE = 0, KIND_TCP = 1, KIND_UDP = 2 };

  // KIND_NONE: an empty placeholder that later receives a descriptor by swap or accept.
  // A socket that cannot be created leaves the object invalid; nothing is reported.
  explicit Socket(int kind = KIND_NONE);
  // Takes other's descriptor and blocking flag; other is left invalid and blocking.
  Socket(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  virtual ~Socket();

  void swap(Socket& other) noexcept;

  bool isValid() const { return m_handle != -1; }
  int handle() const { return m_handle; }

  bool setBlocking(bool blocking);
  bool isBlocking() const { return isValid() && m_blocking; }

  bool bind(const SocketAddress& address);
  bool listen();  // backlog 64
  // out must be non-null and invalid; it receives the connection with this socket's blocking
  // mode. Neither socket changes on failure.
  bool accept(Socket* out);
  // True when connected, or when non-blocking and the connection is under way.
  bool connect(const SocketAddress& address);
  // how 0: no more sending, 1: no more receiving, other: both.
  bool shutdown(int how);
  void close();

  // Byte counts, -1 on error or when pos/len fall outside the buffer. send never raises SIGPIPE.
  int send(const core::Binary& buffer, int pos, int len);
  int receive(core::Binary* buffer, int pos, int size);
  // Raw forms: two pieces in one call (a header and its body), and a read into plain memory.
  int sendParts(const uint8_t* first, int firstLength, const uint8_t* second, int secondLength);
  int receive(uint8_t* data, int size);
  int sendTo(const core::Binary& buffer, int pos, int len, const SocketAddress& to);
  int receiveFrom(core::Binary* buffer, int pos, int size, SocketAddress* from);

  // True when a pending error is set or it cannot be read (also for an invalid socket).
  bool hasError();
  // Waits until one of the requested conditions holds; timeoutMs < 0 waits without limit.
  bool wait(bool read, bool write, bool error, int timeoutMs);

  bool setLinger(bool on, int seconds);
  bool setReuseAddress(bool on);
  bool setSendTimeout(int ms);
  bool setReceiveTimeout(int ms);
  bool setSendBufferSize(int bytes);
  bool setReceiveBufferSize(int bytes);
  bool setNoDelay(bool on);
  // TCP_NOTSENT_LOWAT: the socket counts as writable only while fewer bytes than this wait
  // unsent in the kernel, so a sender that writes on readiness keeps its backlog small.
  bool setNotSentLowWater(int bytes);

  // {0.0.0.0, 0} when invalid or unknown.
  SocketAddress localAddress() const;
  SocketAddress remoteAddress() const;

 private:
  bool _setOption(int level, int name, const void* value, unsigned len);

  int m_handle;
  bool m_blocking;
};

}  // namespace net
}  // namespace gt
