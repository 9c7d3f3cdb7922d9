// Relay benchmark: the same loopback traffic (iperf3 bulk, sockperf 64-byte ping-pong, alone and
// beside a bulk connection through the same room) direct to the game, through a three-hop socat
// chain, and through the Vantorel path (guest relay -> tunnel server -> host relay); then the
// host relay's resident memory per idle relayed connection at 1,000 connections.
// Run by hand: bench_relay [seconds-per-throughput-run]. Needs iperf3, sockperf and socat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"

using e2e::Child;

namespace {

struct Figures {
  double gbits = -1;
  double p50 = -1;
  double p99 = -1;
  double echoP50 = -1;
  double echoP99 = -1;
  double loadedP50 = -1;
  double loadedP99 = -1;
};

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double numberAfter(const std::string& text, const std::string& label, size_t from = 0) {
  size_t at = text.find(label, from);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size());
}

// Runs a client program to its end (at most limitSec) and returns its output.
std::string runClient(const std::string& program, const std::vector<std::string>& args,
                      int limitSec) {
  Child child;
  if (!child.start(program, args)) return std::string();
  e2e::waitUntil([&] { return !child.isRunning(); }, limitSec * 1000);
  child.stop(SIGKILL, 1000);
  return child.output();
}

double iperfGbits(int port, int seconds) {
  std::string out = runClient(
      "/usr/bin/iperf3",
      {"-c", "127.0.0.1", "-p", std::to_string(port), "-t", std::to_string(seconds), "-J"},
      seconds + 30);
  size_t at = out.find("\"sum_received\"");
  if (at == std::string::npos) return -1;
  return numberAfter(out, "\"bits_per_second\":", at) / 1e9;
}

void pingPong(int port, double* p50, double* p99) {
  std::string out = runClient("/usr/bin/sockperf",
                              {"ping-pong", "--tcp", "-i", "127.0.0.1", "-p", std::to_string(port),
                               "-m", "64", "-t", "5", "--full-rtt"},
                              40);
  *p50 = numberAfter(out, "percentile 50.000 =");
  *p99 = numberAfter(out, "percentile 99.000 =");
}

// 64-byte round trips for `seconds` on one connection; p50 and p99 in microseconds.
void ownPingPong(int port, int seconds, double* p50, double* p99) {
  *p50 = *p99 = -1;
  int fd = e2e::connectTcp(port, 5000);
  if (fd < 0) return;
  std::vector<double> rtts;
  char message[64] = {};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    auto start = std::chrono::steady_clock::now();
    if (!e2e::sendAll(fd, message, sizeof(message), 5000) ||
        !e2e::recvExactly(fd, message, sizeof(message), 5000)) {
      break;
    }
    rtts.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  close(fd);
  if (rtts.size() < 100) return;
  std::sort(rtts.begin(), rtts.end());
  *p50 = rtts[rtts.size() / 2];
  *p99 = rtts[rtts.size() * 99 / 100];
}

// Bulk traffic both ways on its own connection to the echo game until stop is set.
class Bulk {
 public:
  void start(int port) {
    m_fd = e2e::connectTcp(port, 5000);
    if (m_fd < 0) return;
    m_sender = std::thread([this] {
      std::string chunk(65536, 'b');
      while (!m_stop.load()) e2e::sendAll(m_fd, chunk.data(), chunk.size(), 200);
    });
    m_reader = std::thread([this] {
      char buffer[65536];
      while (!m_stop.load()) {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && recv(m_fd, buffer, sizeof(buffer), 0) <= 0) break;
      }
    });
  }
  void stop() {
    m_stop = true;
    if (m_sender.joinable()) m_sender.join();
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) close(m_fd);
  }

 private:
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_sender;
  std::thread m_reader;
};

Figures measure(const char* name, int iperfPort, int sockperfPort, int echoPort, int seconds) {
  Figures f;
  std::printf("  %-9s bulk...", name);
  std::fflush(stdout);
  f.gbits = iperfGbits(iperfPort, seconds);
  std::printf(" ping-pong...");
  std::fflush(stdout);
  pingPong(sockperfPort, &f.p50, &f.p99);
  // sockperf's server stops answering ping-pong while a throughput client runs, so the pair
  // below uses the echo game, one client of our own for each: same room, same tunnel.
  std::printf(" echo ping-pong...");
  std::fflush(stdout);
  ownPingPong(echoPort, 5, &f.echoP50, &f.echoP99);
  std::printf(" beside bulk...");
  std::fflush(stdout);
  Bulk bulk;
  bulk.start(echoPort);
  sleepMs(1000);
  ownPingPong(echoPort, 5, &f.loadedP50, &f.loadedP99);
  bulk.stop();
  std::printf(" done\n");
  return f;
}

// A "game" that accepts and holds connections without reading.
class IdleGame {
 public:
  bool start() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_fd, 1024) != 0) {
      return false;
    }
    socklen_t len = sizeof(addr);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          m_held.push_back(fd);
          m_count.store(static_cast<int>(m_held.size()));
        }
      }
    });
    return true;
  }
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_held) close(fd);
    if (m_fd >= 0) close(m_fd);
  }
  int port() const { return m_port; }
  int count() const { return m_count.load(); }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::vector<int> m_held;
  std::atomic<int> m_count{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

std::string ratio(double ours, double theirs) {
  if (ours < 0 || theirs <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", ours / theirs);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds <= 0) seconds = 10;
  signal(SIGPIPE, SIG_IGN);
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (!std::getenv("VANTOREL_BUILD_DIR")) {
    // bench_relay lives in <build>/bench.
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/'));
    setenv("VANTOREL_BUILD_DIR", dir.c_str(), 1);
  }
  const std::string server = e2e::programPath("vantorel-server");
  const std::string relay = e2e::programPath("vantorel-relay");

  // The games.
  int iperfPort = e2e::freeTcpPort();
  int sockperfPort = e2e::freeTcpPort();
  Child iperfServer, sockperfServer;
  iperfServer.start("/usr/bin/iperf3", {"-s", "-p", std::to_string(iperfPort)});
  sockperfServer.start("/usr/bin/sockperf",
                       {"server", "--tcp", "-i", "0.0.0.0", "-p", std::to_string(sockperfPort)});
  e2e::TcpGame echo;
  echo.start(e2e::TcpGame::echo);
  sleepMs(1000);

  // The socat chain: three relays in a row, as many hops as the Vantorel path.
  std::vector<std::unique_ptr<Child>> socats;
  auto chain = [&](int game) {
    int next = game;
    int first = 0;
    for (int hop = 0; hop < 3; ++hop) {
      int listen = e2e::freeTcpPort();
      socats.emplace_back(new Child());
      socats.back()->start("/usr/bin/socat",
                           {"TCP-LISTEN:" + std::to_string(listen) + ",fork,reuseaddr,nodelay",
                            "TCP:127.0.0.1:" + std::to_string(next) + ",nodelay"});
      next = listen;
      first = listen;
    }
    return first;
  };
  int socatIperf = chain(iperfPort);
  int socatSockperf = chain(sockperfPort);
  int socatEcho = chain(echo.port());

  // The Vantorel path: one server, one room per game, a host relay and a guest relay each.
  int control = e2e::freeTcpPort();
  int iperfRoom = e2e::freeTcpPort();
  int sockperfRoom = e2e::freeTcpPort();
  int echoRoom = e2e::freeTcpPort();
  int idleRoom = e2e::freeTcpPort();
  Child tunnel;
  tunnel.start(
      server,
      {"--address", "127.0.0.1", "--tunnel-port", std::to_string(control), "--room",
       "iperf=" + std::to_string(iperfRoom), "--room", "sockperf=" + std::to_string(sockperfRoom),
       "--room", "echo=" + std::to_string(echoRoom), "--room", "idle=" + std::to_string(idleRoom)});
  if (!tunnel.waitForOutput("running", 10000)) {
    std::fprintf(stderr, "bench_relay: the server did not start:\n%s\n", tunnel.output().c_str());
    return 1;
  }
  const std::string controlText = "127.0.0.1:" + std::to_string(control);
  Child hostIperf, hostSockperf, hostEcho, guestIperf, guestSockperf, guestEcho;
  hostEcho.start(relay, {"host", "--server", controlText, "--key", "echo", "--target-port",
                         std::to_string(echo.port())});
  int guestEchoPort = e2e::freeTcpPort();
  guestEcho.start(relay, {"guest", "--target", "127.0.0.1:" + std::to_string(echoRoom), "--listen",
                          "127.0.0.1:" + std::to_string(guestEchoPort)});
  hostIperf.start(relay, {"host", "--server", controlText, "--key", "iperf", "--target-port",
                          std::to_string(iperfPort)});
  hostSockperf.start(relay, {"host", "--server", controlText, "--key", "sockperf", "--target-port",
                             std::to_string(sockperfPort)});
  int guestIperfPort = e2e::freeTcpPort();
  int guestSockperfPort = e2e::freeTcpPort();
  guestIperf.start(relay, {"guest", "--target", "127.0.0.1:" + std::to_string(iperfRoom),
                           "--listen", "127.0.0.1:" + std::to_string(guestIperfPort)});
  guestSockperf.start(relay, {"guest", "--target", "127.0.0.1:" + std::to_string(sockperfRoom),
                              "--listen", "127.0.0.1:" + std::to_string(guestSockperfPort)});
  if (!hostIperf.waitForOutput("> 在线", 20000) || !hostSockperf.waitForOutput("> 在线", 20000) ||
      !hostEcho.waitForOutput("> 在线", 20000)) {
    std::fprintf(stderr, "bench_relay: the host relays did not come online\n");
    return 1;
  }
  sleepMs(500);

  std::printf("Relay benchmark on loopback (%d s bulk runs, 5 s ping-pong runs)\n", seconds);
  Figures direct = measure("direct", iperfPort, sockperfPort, echo.port(), seconds);
  Figures socat = measure("socat", socatIperf, socatSockperf, socatEcho, seconds);
  Figures ours = measure("vantorel", guestIperfPort, guestSockperfPort, guestEchoPort, seconds);

  std::printf(
      "\nbulk: iperf3, one stream; rtt: sockperf ping-pong --full-rtt, 64 bytes;\n"
      "echo / loaded: 64-byte round trips to an echo game, alone and beside a bulk\n"
      "connection (both directions) through the same room\n");
  std::printf("\n%-10s %11s %11s %11s %11s %11s %11s %11s\n", "path", "bulk Gb/s", "rtt p50 us",
              "rtt p99 us", "echo p50", "echo p99", "loaded p50", "loaded p99");
  const Figures* rows[3] = {&direct, &socat, &ours};
  const char* names[3] = {"direct", "socat x3", "vantorel"};
  for (int i = 0; i < 3; ++i) {
    std::printf("%-10s %11.2f %11.1f %11.1f %11.1f %11.1f %11.1f %11.1f\n", names[i],
                rows[i]->gbits, rows[i]->p50, rows[i]->p99, rows[i]->echoP50, rows[i]->echoP99,
                rows[i]->loadedP50, rows[i]->loadedP99);
  }
  std::printf(
      "\nVantorel / socat: throughput %s (target >= 0.40), rtt p50 %s (target <= 2.00), "
      "rtt p99 %s, echo p50 %s, loaded p50 %s, loaded p99 %s\n",
      ratio(ours.gbits, socat.gbits).c_str(), ratio(ours.p50, socat.p50).c_str(),
      ratio(ours.p99, socat.p99).c_str(), ratio(ours.echoP50, socat.echoP50).c_str(),
      ratio(ours.loadedP50, socat.loadedP50).c_str(),
      ratio(ours.loadedP99, socat.loadedP99).c_str());

  // Memory: 1,000 idle connections through a host relay of their own.
  IdleGame idle;
  idle.start();
  Child hostIdle;
  hostIdle.start(relay, {"host", "--server", controlText, "--key", "idle", "--target-port",
                         std::to_string(idle.port())});
  hostIdle.waitForOutput("> 在线", 20000);
  sleepMs(1000);
  long hostBefore = hostIdle.residentKiB();
  long serverBefore = tunnel.residentKiB();
  const int connections = 1000;
  std::vector<int> clients;
  for (int i = 0; i < connections; ++i) {
    int fd = e2e::connectTcp(idleRoom, 5000);
    if (fd >= 0) clients.push_back(fd);
  }
  e2e::waitUntil([&] { return idle.count() >= connections; }, 60000);
  sleepMs(2000);
  long hostAfter = hostIdle.residentKiB();
  long serverAfter = tunnel.residentKiB();
  std::printf("\nIdle connections relayed: %d of %d\n", idle.count(), connections);
  std::printf(
      "host relay resident memory: %ld KiB -> %ld KiB, %.1f KiB per connection "
      "(target <= 16)\n",
      hostBefore, hostAfter,
      static_cast<double>(hostAfter - hostBefore) / (idle.count() ? idle.count() : 1));
  std::printf("tunnel server resident memory: %ld KiB -> %ld KiB, %.1f KiB per connection\n",
              serverBefore, serverAfter,
              static_cast<double>(serverAfter - serverBefore) / (idle.count() ? idle.count() : 1));
  for (int fd : clients) close(fd);

  hostIdle.stop(SIGTERM, 10000);
  idle.stop();
  for (Child* child :
       {&guestIperf, &guestSockperf, &guestEcho, &hostIperf, &hostSockperf, &hostEcho, &tunnel}) {
    child->stop(SIGTERM, 10000);
  }
  for (auto& s : socats) s->stop(SIGTERM, 5000);
  echo.stop();
  iperfServer.stop(SIGTERM, 5000);
  sockperfServer.stop(SIGTERM, 5000);
  return 0;
}
