// Relay benchmark: one selector thread relays loopback TCP connections through pairs of
// TcpSocketChannels (client -> relay -> backend), next to socat doing the same relay as the
// reference. Prints bulk throughput (8 KiB reads) and the round trip of a 64-byte message
// through an echo backend (median and p99), each with the ratio ours/socat.
//
// Usage: bench_net [bulk MiB, default 256] [round trips, default 10000]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/channel/TcpSocketChannel.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketAccepter.h"
#include "net/socket/TcpSocketConnector.h"

using gt::core::Binary;
using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketAccepter;
using gt::net::TcpSocketChannel;
using gt::net::TcpSocketConnector;

namespace {

using Clock = std::chrono::steady_clock;

// Buffer size of every recv in the sink and echo backends; socat is started with the same block
// size (-b 8192), so both relays are measured against backends that read 8 KiB at a time.
const int READ_SIZE = 8192;
// Each relayed direction is first allowed this many bytes in wire(), and every onSent hands back
// as many bytes as were written out, which keeps the unsent bytes of one direction within this
// window.
const int RELAY_WINDOW = 256 * 1024;

SocketAddress loopback(int port) {
  return SocketAddress(IpAddress(0x7f000001u), port);
}

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- plain blocking peers ----

int listenFd(int* port) {
  // Binds to port 0 and reads the kernel's choice back with getsockname, so the sink and echo
  // backends never clash with ports already in use; on any failure the socket is closed, -1 is
  // returned and *port is left as it was.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in sin;
  loopback(0).toSockaddr(&sin);
  socklen_t len = sizeof(sin);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = SocketAddress::fromSockaddr(sin).port();
  return fd;
}

// Turns off Nagle's algorithm, so that a 64-byte message leaves at once instead of waiting for the
// acknowledgement of the one before, which would otherwise inflate the round-trip figures.
void setNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Accepts connections and discards what they send in 8 KiB reads, counting bytes.
void sinkServer(int lfd, std::atomic<long long>* received) {
  // Runs for the life of the process: the loop only ends if accept fails, and main leaves with
  // _exit instead of joining this thread.
  while (true) {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) return;
    // One detached thread per connection; received is atomic because the relay under test and the
    // socat run each open their own connection, and bulk() compares the total against what it
    // sent.
    std::thread([fd, received] {
      std::vector<char> buf(READ_SIZE);
      ssize_t n;
      while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) *received += n;
      close(fd);
    }).detach();
  }
}

// Accepts connections and echoes everything back.
void echoServer(int lfd) {
  while (true) {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) return;
    setNoDelay(fd);
    std::thread([fd] {
      std::vector<char> buf(READ_SIZE);
      ssize_t n;
      // Partial sends are resumed from off; a failed send only ends the inner loop, and the next
      // recv then decides whether the connection is still alive.
      while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) {
        ssize_t off = 0;
        while (off < n) {
          ssize_t w = send(fd, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
          if (w <= 0) break;
          off += w;
        }
      }
      close(fd);
    }).detach();
  }
}

// Retries every 10 ms until attemptsMs have passed (5000 ms by default, at most 500 attempts),
// because a freshly started socat may not be listening yet; each attempt uses a new socket since
// one whose connect failed cannot be reused portably.
int connectTo(int port, int attemptsMs = 5000) {
  for (int waited = 0; waited < attemptsMs; waited += 10) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin;
    loopback(port).toSockaddr(&sin);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) == 0) {
      setNoDelay(fd);
      return fd;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// ---- measurements ----

// Sends megabytes through the relay at relayPort to the sink; returns MB/s (1 MB = 10^6 bytes).
double bulk(int relayPort, std::atomic<long long>* sinkReceived, long long bytes) {
  int fd = connectTo(relayPort);
  if (fd < 0) return -1;
  std::vector<char> block(65536, 'b');
  // sinkReceived accumulates over both runs (ours, then socat), so only the growth after this
  // snapshot counts.
  long long start = sinkReceived->load();
  Clock::time_point t0 = Clock::now();
  long long sent = 0;
  // Sends 64 KiB blocks until at least `bytes` have been accepted by the kernel; a short send
  // counts only what was taken.
  while (sent < bytes) {
    ssize_t w = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    if (w <= 0) break;
    sent += w;
  }
  // send returning only means the bytes sit in kernel buffers, so the clock keeps running until
  // the sink has read all of them, giving up after 120 s.
  while (sinkReceived->load() - start < sent && secondsSince(t0) < 120)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  double s = secondsSince(t0);
  close(fd);
  // Decimal megabytes: 256 MiB (268,435,456 bytes) relayed in 0.5 s gives about 536.9 MB/s.
  return static_cast<double>(sent) / s / 1e6;
}

// Round trips of a 64-byte message through the relay to the echo backend, in microseconds.
std::vector<double> roundTrips(int relayPort, int count) {
  std::vector<double> us;
  int fd = connectTo(relayPort);
  if (fd < 0) return us;
  char msg[64];
  std::memset(msg, 'r', sizeof(msg));
  char in[64];
  // Runs count + 100 trips and keeps only the last count, so connection setup and cold caches do
  // not enter the percentiles.
  for (int i = 0; i < count + 100; ++i) {
    Clock::time_point t0 = Clock::now();
    // Any short send, closed connection or failed recv ends the run early, leaving fewer than
    // count samples; printRow shows how many there were.
    if (send(fd, msg, sizeof(msg), MSG_NOSIGNAL) != 64) break;
    size_t got = 0;
    while (got < sizeof(in)) {
      ssize_t n = recv(fd, in + got, sizeof(in) - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != sizeof(in)) break;
    double d = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i >= 100) us.push_back(d);  // the first hundred warm up
  }
  close(fd);
  return us;
}

// Takes the vector by value so sorting it leaves the caller's samples untouched; an empty set
// yields -1, which main's ratio check treats as unavailable.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: with 10,000 samples, p = 0.99 gives 9899.01 + 0.5 = 9899.51, index
  // 9899, and p = 0.5 gives index 5000.
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// ---- our relay ----

// One relayed connection: the accepted side and the backend side, each reading only as much as
// the other side has written out (a window of RELAY_WINDOW bytes).
struct RelayPair {
  // The channel over the socket accepted from the client.
  std::unique_ptr<TcpSocketChannel> front;
  // The channel to the backend; it stays empty until the connector reports a connected socket.
  std::unique_ptr<TcpSocketChannel> back;
  // Each pair has its own connector, because the connect to the backend completes asynchronously
  // on the selector thread.
  TcpSocketConnector connector;
  explicit RelayPair(SocketEventSelector* selector) : connector(selector) {}
};

// Wires one direction only, so it is called once each way: data read on `from` is queued on `to`,
// every n bytes `to` writes out let `from` read n more, and a close on `from` lets `to` flush what
// it still holds before closing.
void wire(TcpSocketChannel* from, TcpSocketChannel* to) {
  from->onReceived = [to](Binary& data) { to->send(data); };
  to->onSent = [from](int n) { from->allowReceive(n); };
  from->onClosed = [to] { to->closeAfterSend(); };
  from->allowReceive(RELAY_WINDOW);
}

struct Relay {
  SocketEventSelector* selector;
  TcpSocketAccepter accepter;
  SocketAddress backend;
  std::vector<std::unique_ptr<RelayPair>> pairs;

  Relay(SocketEventSelector* s, const SocketAddress& backendAddress)
      : selector(s), accepter(s, loopback(0)), backend(backendAddress) {
    // Called on the selector thread for each client: the front channel is created at once, and the
    // backend connection is started with a 5000 ms limit.
    accepter.onAccepted = [this](Socket* socket) {
      socket->setNoDelay(true);
      // Pairs are heap objects owned by `pairs` and are never removed while the benchmark runs, so
      // the raw pointer captured by the connect callback stays valid even when the vector grows.
      RelayPair* pair = new RelayPair(selector);
      pairs.emplace_back(pair);
      pair->front.reset(new TcpSocketChannel(socket, selector));
      pair->front->setIdleTimeout(0);
      pair->connector.connect(
          backend,
          [this, pair](Socket* connected) {
            // A failed backend connect arrives as nullptr; the client side is then closed, so the
            // client sees the relay hang up rather than wait.
            if (connected == nullptr) {
              pair->front->close();
              return;
            }
            connected->setNoDelay(true);
            pair->back.reset(new TcpSocketChannel(connected, selector));
            pair->back->setIdleTimeout(0);
            // The front channel gets its first receive window only here, once the backend channel
            // exists to take its data.
            wire(pair->front.get(), pair->back.get());
            wire(pair->back.get(), pair->front.get());
          },
          5000);
    };
  }
};

// ---- socat ----

int freePort() {
  // Binds to port 0 to learn a free port; the socket is released when `s` goes out of scope, so
  // socat can bind the port right after.
  Socket s(Socket::KIND_TCP);
  s.bind(loopback(0));
  return s.localAddress().port();
}

// The child execs socat, or ends with status 127 if socat cannot be run; the parent does not check
// this, and the missing listener then shows up as connectTo failing and bulk() returning -1.
pid_t startSocat(int listenPort, int backendPort) {
  std::string listen =
      "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
  std::string target = "TCP:127.0.0.1:" + std::to_string(backendPort) + ",nodelay";
  pid_t pid = fork();
  if (pid == 0) {
    // -b 8192 makes socat move at most 8 KiB per read, the same as the backends' READ_SIZE.
    execlp("socat", "socat", "-b", "8192", listen.c_str(), target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// SIGTERM ends the socat parent; waitpid reaps it so no zombie is left.
void stopSocat(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

void printRow(const char* name, double bulkMBs, const std::vector<double>& rtt) {
  std::printf("%-6s bulk %9.1f MB/s   round trip median %7.1f us   p99 %7.1f us   (%zu trips)\n",
              name, bulkMBs, percentile(rtt, 0.5), percentile(rtt, 0.99), rtt.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Writes to a peer that has closed would otherwise raise SIGPIPE and kill the benchmark; the
  // backends' own sends also pass MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  long long mib = argc > 1 ? std::atoll(argv[1]) : 256;
  int trips = argc > 2 ? std::atoi(argv[2]) : 10000;
  // 256 MiB by default, 268,435,456 bytes.
  long long bytes = mib * 1024 * 1024;

  std::atomic<long long> sinkReceived{0};
  int sinkPort = 0, echoPort = 0;
  int sinkFd = listenFd(&sinkPort);
  int echoFd = listenFd(&echoPort);
  if (sinkFd < 0 || echoFd < 0) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    return 1;
  }
  std::thread(sinkServer, sinkFd, &sinkReceived).detach();
  std::thread(echoServer, echoFd).detach();

  // Ours: one selector thread serving both relays.
  SocketEventSelector selector(1000);
  Relay toSink(&selector, loopback(sinkPort));
  Relay toEcho(&selector, loopback(echoPort));
  if (!toSink.accepter.isValid() || !toEcho.accepter.isValid()) {
    std::fprintf(stderr, "relay cannot listen\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  // The relays run on this one thread; the stop flag is checked between select calls of 100 ms, so
  // join below returns shortly after stop is set.
  std::thread loop([&] {
    while (!stop) selector.select(100);
  });
  double oursBulk = bulk(toSink.accepter.localAddress().port(), &sinkReceived, bytes);
  std::vector<double> oursRtt = roundTrips(toEcho.accepter.localAddress().port(), trips);
  // The selector thread ends before socat is measured, so our relay takes no CPU during the
  // reference run.
  stop = true;
  loop.join();

  // socat on the same path.
  int socatSinkPort = freePort(), socatEchoPort = freePort();
  pid_t socatSink = startSocat(socatSinkPort, sinkPort);
  pid_t socatEcho = startSocat(socatEchoPort, echoPort);
  double socatBulk = bulk(socatSinkPort, &sinkReceived, bytes);
  std::vector<double> socatRtt = roundTrips(socatEchoPort, trips);
  stopSocat(socatSink);
  stopSocat(socatEcho);

  std::printf("relay of %lld MiB (8 KiB reads) and %d round trips of 64 bytes on loopback\n", mib,
              trips);
  printRow("ours", oursBulk, oursRtt);
  printRow("socat", socatBulk, socatRtt);
  // The ratio line needs both socat figures; otherwise a -1 bulk value or empty sample set would
  // turn into a meaningless ratio.
  if (socatBulk > 0 && !socatRtt.empty()) {
    std::printf("ratio ours/socat: bulk throughput %.2f   round trip median %.2f   p99 %.2f\n",
                oursBulk / socatBulk, percentile(oursRtt, 0.5) / percentile(socatRtt, 0.5),
                percentile(oursRtt, 0.99) / percentile(socatRtt, 0.99));
  } else {
    std::printf("socat reference unavailable\n");
  }
  // _exit skips stdio's flushing at exit, so buffered output has to be written out here first.
  std::fflush(stdout);
  // Backend threads block in accept; leave without joining them.
  _exit(0);
}
