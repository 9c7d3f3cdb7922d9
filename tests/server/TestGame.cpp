#include "tests/server/TestGame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/server/E2eSupport.h"

namespace e2e {

namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into
// *port; a failed bind closes the socket and yields -1 with *port untouched.
int bindAny(int type, int* port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

bool TcpGame::start(Handler handler) {
  m_handler = std::move(handler);
  m_listener = bindAny(SOCK_STREAM, &m_port);
  // If bind or listen fails, start returns false before any thread exists, so stop() has nothing
  // to join.
  if (m_listener < 0 || listen(m_listener, 512) != 0) return false;
  m_acceptThread = std::thread([this] { _acceptLoop(); });
  return true;
}

void TcpGame::_acceptLoop() {
  while (!m_stopping.load()) {
    pollfd p = {m_listener, POLLIN, 0};
    // Timeouts and poll errors simply loop again; the 100 ms wait bounds how long stop() waits for
    // this thread.
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // Small writes from handlers go out at once instead of being held back to coalesce.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    m_accepted.fetch_add(1);
    std::lock_guard<std::mutex> guard(m_lock);
    // The fd is recorded before its thread runs, so stop() can shut it down to wake a handler
    // blocked on it.
    m_fds.push_back(fd);
    m_threads.emplace_back([this, fd] {
      m_handler(fd);
      std::lock_guard<std::mutex> inner(m_lock);
      for (int& known : m_fds) {
        if (known == fd) known = -1;
      }
      close(fd);
    });
  }
}

void TcpGame::stop() {
  if (m_listener < 0) return;
  m_stopping.store(true);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  // The threads are moved out under the lock and joined outside it, because each finishing
  // connection thread takes m_lock itself and would block forever against a joiner holding it.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_fds) {
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) thread.join();
  close(m_listener);
  m_listener = -1;
}

void TcpGame::echo(int fd) {
  char buffer[65536];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    // Returns after 60 s without incoming data, on a poll error, when the peer ends, or when
    // sending fails.
    if (poll(&p, 1, 60000) <= 0) return;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    if (!sendAll(fd, buffer, static_cast<size_t>(n), 60000)) return;
  }
}

bool UdpEchoGame::start() {
  m_fd = bindAny(SOCK_DGRAM, &m_port);
  if (m_fd < 0) return false;
  m_thread = std::thread([this] {
    char buffer[65536];
    while (!m_stopping.load()) {
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      sockaddr_in from = {};
      socklen_t len = sizeof(from);
      // Receiving at offset 5 leaves room for the prefix without moving the payload: a 2-byte
      // datagram "hi" goes back as the 7-byte "echo:hi", and an empty datagram (n of 0) gets no
      // reply.
      ssize_t n = recvfrom(m_fd, buffer + 5, sizeof(buffer) - 5, 0,
                           reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      std::copy_n("echo:", 5, buffer);
      sendto(m_fd, buffer, static_cast<size_t>(n) + 5, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  return true;
}

void UdpEchoGame::stop() {
  // Returning when m_fd is -1 lets the destructor call stop() again after an explicit stop, or
  // after a failed start.
  if (m_fd < 0) return;
  m_stopping.store(true);
  if (m_thread.joinable()) m_thread.join();
  close(m_fd);
  m_fd = -1;
}

}  // namespace e2e
