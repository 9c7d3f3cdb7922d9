/*
 * Wraps the Linux socket calls for one IPv4 descriptor. Each method checks that the descriptor is
 * valid, converts addresses through SocketAddress's sockaddr_in form and makes one system call,
 * then maps the result to a bool or to a byte count with -1 for failure. Besides the descriptor,
 * the only state is the cached blocking flag: accept and connect read it, and setBlocking keeps it
 * in step with the descriptor's O_NONBLOCK flag. Every send passes MSG_NOSIGNAL, so a peer that
 * has gone away gives -1 instead of a signal.
 */
#include "net/socket/Socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

namespace gt {
namespace net {

using core::Binary;

namespace {

// The sum is done in long long so that values near INT_MAX cannot overflow. For a buffer of 100,
// pos 90 and len 10 pass, while len 11 fails; len 0 at pos 100 also passes.
bool rangeOk(int bufferLength, int pos, int len) {
  if (pos < 0 || len < 0) return false;
  return static_cast<long long>(pos) + len <= bufferLength;
}

}  // namespace

Socket::Socket(int kind) : m_handle(-1), m_blocking(true) {
  // Close-on-exec so that the game and helper programs never inherit our sockets.
  if (kind == KIND_TCP) {
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  } else if (kind == KIND_UDP) {
    // An unconnected UDP socket on Linux never reports ICMP port-unreachable as a receive error,
    // so nothing needs switching off here.
    m_handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  }
  if (m_handle < 0) m_handle = -1;
}

Socket::Socket(Socket&& other) noexcept : m_handle(other.m_handle), m_blocking(other.m_blocking) {
  // Leaving other at -1 makes its destructor's close() do nothing, so only one object ever closes
  // the descriptor.
  other.m_handle = -1;
  other.m_blocking = true;
}

Socket::~Socket() {
  close();
}

void Socket::swap(Socket& other) noexcept {
  std::swap(m_handle, other.m_handle);
  std::swap(m_blocking, other.m_blocking);
}

bool Socket::setBlocking(bool blocking) {
  if (!isValid()) return false;
  int flags = ::fcntl(m_handle, F_GETFL, 0);
  if (flags < 0) return false;
  // Only O_NONBLOCK changes; the other status flags read above are written back as they were.
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(m_handle, F_SETFL, flags) != 0) return false;
  // The cache changes only after the kernel accepted the new mode, so a failed call leaves
  // isBlocking() matching the descriptor.
  m_blocking = blocking;
  return true;
}

bool Socket::bind(const SocketAddress& address) {
  if (!isValid()) return false;
  sockaddr_in sin;
  address.toSockaddr(&sin);
  return ::bind(m_handle, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin)) == 0;
}

bool Socket::listen() {
  if (!isValid()) return false;
  return ::listen(m_handle, 64) == 0;
}

bool Socket::accept(Socket* out) {
  // Requiring an invalid out keeps an open descriptor from being overwritten without being closed.
  if (!isValid() || out == nullptr || out->isValid()) return false;
  // A Linux descriptor does not inherit the listener's non-blocking mode; ask for it here so that
  // the accepted socket matches the listener without a second call.
  int flags = SOCK_CLOEXEC | (m_blocking ? 0 : SOCK_NONBLOCK);
  int fd = ::accept4(m_handle, nullptr, nullptr, flags);
  if (fd < 0) return false;
  out->m_handle = fd;
  out->m_blocking = m_blocking;
  return true;
}

bool Socket::connect(const SocketAddress& address) {
  if (!isValid()) return false;
  // This brings the descriptor's O_NONBLOCK flag in line with m_blocking, which decides how a
  // failed connect is read below; its result is not checked.
  setBlocking(m_blocking);
  sockaddr_in sin;
  address.toSockaddr(&sin);
  if (::connect(m_handle, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin)) == 0) return true;
  // A non-blocking connect normally returns -1 with EINPROGRESS, and that counts as success;
  // completion can then be seen with wait() for write followed by hasError().
  return !m_blocking && errno == EINPROGRESS;
}

bool Socket::shutdown(int how) {
  if (!isValid()) return false;
  // how is translated rather than passed on, because on Linux SHUT_RD is 0 and SHUT_WR is 1, the
  // reverse of this method's numbering.
  int mode = how == 0 ? SHUT_WR : (how == 1 ? SHUT_RD : SHUT_RDWR);
  return ::shutdown(m_handle, mode) == 0;
}

void Socket::close() {
  if (!isValid()) return;
  ::close(m_handle);
  // Resetting to -1 makes a second close(), and the destructor's call, do nothing; the result of
  // ::close is not checked.
  m_handle = -1;
}

int Socket::send(const Binary& buffer, int pos, int len) {
  if (!isValid() || !rangeOk(buffer.length(), pos, len)) return -1;
  // The count may be below len; the caller advances pos by it and sends the rest.
  ssize_t n = ::send(m_handle, buffer.data() + pos, static_cast<size_t>(len), MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

int Socket::receive(Binary* buffer, int pos, int size) {
  if (!isValid() || buffer == nullptr || !rangeOk(buffer->length(), pos, size)) return -1;
  // On TCP, 0 means the peer closed its side. On a non-blocking socket, -1 also covers EAGAIN, and
  // errno is left for the caller to tell the two apart.
  ssize_t n = ::recv(m_handle, buffer->data() + pos, static_cast<size_t>(size), 0);
  return n < 0 ? -1 : static_cast<int>(n);
}

int Socket::sendParts(const uint8_t* first, int firstLength, const uint8_t* second,
                      int secondLength) {
  if (!isValid() || firstLength < 0 || secondLength < 0) return -1;
  // sendmsg only reads through iov_base; the const_cast exists because iovec declares it
  // non-const.
  iovec parts[2] = {{const_cast<uint8_t*>(first), static_cast<size_t>(firstLength)},
                    {const_cast<uint8_t*>(second), static_cast<size_t>(secondLength)}};
  // Zeroing leaves msg_name null, so the connected peer is used, and sends no control data.
  msghdr message = {};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  // Both pieces go out in one call, and a partial send may stop inside either one: with 8 header
  // bytes and 100 body bytes, a return of 50 means the header and 42 body bytes went out.
  ssize_t n = ::sendmsg(m_handle, &message, MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

int Socket::receive(uint8_t* data, int size) {
  if (!isValid() || data == nullptr || size < 0) return -1;
  ssize_t n = ::recv(m_handle, data, static_cast<size_t>(size), 0);
  return n < 0 ? -1 : static_cast<int>(n);
}

int Socket::sendTo(const Binary& buffer, int pos, int len, const SocketAddress& to) {
  if (!isValid() || !rangeOk(buffer.length(), pos, len)) return -1;
  sockaddr_in sin;
  to.toSockaddr(&sin);
  ssize_t n = ::sendto(m_handle, buffer.data() + pos, static_cast<size_t>(len), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&sin), sizeof(sin));
  return n < 0 ? -1 : static_cast<int>(n);
}

int Socket::receiveFrom(Binary* buffer, int pos, int size, SocketAddress* from) {
  if (!isValid() || buffer == nullptr || !rangeOk(buffer->length(), pos, size)) return -1;
  sockaddr_in sin;
  socklen_t len = sizeof(sin);
  ssize_t n = ::recvfrom(m_handle, buffer->data() + pos, static_cast<size_t>(size), 0,
                         reinterpret_cast<sockaddr*>(&sin), &len);
  if (n < 0) return -1;
  if (from != nullptr) {
    *from = (len >= static_cast<socklen_t>(sizeof(sin)) && sin.sin_family == AF_INET)
                ? SocketAddress::fromSockaddr(sin)
                : SocketAddress();
  }
  return static_cast<int>(n);
}

bool Socket::hasError() {
  if (!isValid()) return true;
  int error = 0;
  socklen_t len = sizeof(error);
  // Reading SO_ERROR also clears the pending error, so a second call after an error reports false.
  if (::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return true;
  return error != 0;
}

bool Socket::wait(bool read, bool write, bool error, int timeoutMs) {
  if (!isValid()) return false;
  // poll() rather than select(): descriptors above 1023 are normal on a busy selector.
  pollfd pfd;
  pfd.fd = m_handle;
  pfd.events =
      static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0) | (error ? POLLPRI : 0));
  pfd.revents = 0;
  // Any negative timeout becomes -1, poll's wait without limit; 0 only checks the current state.
  int n = ::poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
  // A timeout (0) and a failure such as EINTR (-1) both give false.
  if (n <= 0) return false;
  // Mirror select(): a hang-up or error counts as readable and writable.
  short ready = pfd.revents;
  if (read && (ready & (POLLIN | POLLHUP | POLLERR))) return true;
  if (write && (ready & (POLLOUT | POLLERR))) return true;
  if (error && (ready & POLLPRI)) return true;
  return false;
}

bool Socket::_setOption(int level, int name, const void* value, unsigned len) {
  if (!isValid()) return false;
  return ::setsockopt(m_handle, level, name, value, static_cast<socklen_t>(len)) == 0;
}

bool Socket::setLinger(bool on, int seconds) {
  linger l;
  l.l_onoff = on ? 1 : 0;
  l.l_linger = static_cast<unsigned short>(seconds);
  return _setOption(SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

bool Socket::setReuseAddress(bool on) {
  int v = on ? 1 : 0;
  return _setOption(SOL_SOCKET, SO_REUSEADDR, &v, sizeof(v));
}

bool Socket::setSendTimeout(int ms) {
  timeval tv;
  // 0 means no timeout at all for SO_SNDTIMEO. A value of 1500 ms splits into 1 s and 500000 µs.
  if (ms < 0) ms = 0;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return _setOption(SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool Socket::setReceiveTimeout(int ms) {
  timeval tv;
  if (ms < 0) ms = 0;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return _setOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

bool Socket::setSendBufferSize(int bytes) {
  return _setOption(SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

bool Socket::setReceiveBufferSize(int bytes) {
  return _setOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

bool Socket::setNoDelay(bool on) {
  int v = on ? 1 : 0;
  return _setOption(IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v));
}

bool Socket::setNotSentLowWater(int bytes) {
  return _setOption(IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof(bytes));
}

SocketAddress Socket::localAddress() const {
  if (!isValid()) return SocketAddress();
  sockaddr_in sin;
  socklen_t len = sizeof(sin);
  // This also fails when the address family is not IPv4, which gives the default address.
  if (::getsockname(m_handle, reinterpret_cast<sockaddr*>(&sin), &len) != 0 ||
      sin.sin_family != AF_INET)
    return SocketAddress();
  return SocketAddress::fromSockaddr(sin);
}

SocketAddress Socket::remoteAddress() const {
  if (!isValid()) return SocketAddress();
  sockaddr_in sin;
  socklen_t len = sizeof(sin);
  if (::getpeername(m_handle, reinterpret_cast<sockaddr*>(&sin), &len) != 0 ||
      sin.sin_family != AF_INET)
    return SocketAddress();
  return SocketAddress::fromSockaddr(sin);
}

}  // namespace net
}  // namespace gt
