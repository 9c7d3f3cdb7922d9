#pragma once
// Stand-ins for the host's game in the end-to-end tests: a TCP server on 0.0.0.0 (the host
// relay reaches it on 127.x.y.z) running a handler per connection on its own thread, and a UDP
// echo. Test code only; stop() ends every thread within bounded time.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

class TcpGame {
 public:
  using Handler = std::function<void(int fd)>;

  ~TcpGame() { stop(); }
  // Listens on 0.0.0.0 port 0; each connection runs handler(fd) on a new thread, and the fd is
  // closed when the handler returns.
  bool start(Handler handler);
  int port() const { return m_port; }
  int accepted() const { return m_accepted.load(); }
  // Shuts every connection down and joins every thread.
  void stop();

  // Echoes everything until the peer ends, then ends too.
  static void echo(int fd);

 private:
  void _acceptLoop();

  Handler m_handler;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::thread m_acceptThread;
  std::mutex m_lock;
  std::vector<std::thread> m_threads;
  std::vector<int> m_fds;
};

class UdpEchoGame {
 public:
  ~UdpEchoGame() { stop(); }
  // Binds 0.0.0.0 port 0 and answers every datagram with "echo:" + the datagram.
  bool start();
  int port() const { return m_port; }
  void stop();

 private:
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace e2e
