// Relay benchmark. Loopback: the same traffic (iperf3 bulk, sockperf 64-byte ping-pong, alone and
// beside a bulk connection through the same room) direct to the game, through a three-hop socat
// chain, and through the Vantorel path (guest relay -> tunnel server -> host relay); then the
// host relay's resident memory per idle relayed connection at 1,000 connections.
// Shaped uplink (as root): the host relay and the game in a network namespace whose egress is
// limited to 20 Mbit/s by tbf; one player downloads while another plays 64-byte ping-pong in the
// same room, against the same two flows over a socat chain each.
// Scale: 1,000 rooms with 10 idle connections each through one tunnel server, and a round trip
// through one room before and after. Calls: system calls and allocations of the host relay per
// 8 KiB relayed (strace, a counting allocator), optionally also for an older build.
// Run by hand: bench_relay [seconds] [loopback] [shaped] [scale] [calls[=<older build>/server]].
// Needs iperf3, sockperf, socat, strace; ip and tc for the shaped part.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/lang/DescriptorLimit.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"
#include "webtask/forward/HostForward.h"

using e2e::Child;

namespace {

// One path's results; -1 marks a figure that could not be measured, which ratio() prints as "n/a".
// gbits is iperf3's receiver rate, p50/p99 are sockperf's, echo* are our own round trips alone,
// loaded* the same beside a Bulk connection, all in microseconds.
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

// Searches for the label from `from` on and parses the number right after it; -1 when the label is
// missing, 0 when atof finds no number there.
double numberAfter(const std::string& text, const std::string& label, size_t from = 0) {
  size_t at = text.find(label, from);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size());
}

// Runs a client program to its end (at most limitSec) and returns its output.
std::string runClient(const std::string& program, const std::vector<std::string>& args,
                      int limitSec) {
  // A client that fails to start yields empty output, which every parser below turns into -1
  // figures.
  Child child;
  if (!child.start(program, args)) return std::string();
  // Waits for the client to end on its own for up to limitSec, then kills it so a stuck client
  // cannot hold up the run.
  e2e::waitUntil([&] { return !child.isRunning(); }, limitSec * 1000);
  child.stop(SIGKILL, 1000);
  return child.output();
}

// The run is given 30 s more than its test time before being killed, to allow for connecting and
// the final report.
double iperfGbits(int port, int seconds) {
  std::string out = runClient(
      "/usr/bin/iperf3",
      {"-c", "127.0.0.1", "-p", std::to_string(port), "-t", std::to_string(seconds), "-J"},
      seconds + 30);
  // The search starts at "sum_received", so the bits_per_second taken is the receiver's total
  // rather than the sender's, which appears earlier in iperf3's JSON.
  size_t at = out.find("\"sum_received\"");
  if (at == std::string::npos) return -1;
  return numberAfter(out, "\"bits_per_second\":", at) / 1e9;
}

// A 5 s sockperf ping-pong run of 64-byte messages; the percentiles are read from the labels of
// its text report, and a run that dies leaves both at -1.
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
  // The same buffer carries every message; the echoed bytes overwrite it and are sent again on the
  // next trip.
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
  // Under 100 samples the percentiles would rest on too few trips, so both stay at -1.
  if (rtts.size() < 100) return;
  // Picks ranks by index after sorting: with 1,000 trips, p50 is element 500 and p99 element 990.
  std::sort(rtts.begin(), rtts.end());
  *p50 = rtts[rtts.size() / 2];
  *p99 = rtts[rtts.size() * 99 / 100];
}

// Bulk traffic both ways on its own connection to the echo game until stop is set.
class Bulk {
 public:
  // If the connection fails no thread is started, and stop() still works because neither thread is
  // joinable and m_fd stays negative.
  void start(int port) {
    m_fd = e2e::connectTcp(port, 5000);
    if (m_fd < 0) return;
    // Sends 64 KiB blocks back to back; sendAll gets a 200 ms limit per block so the loop comes
    // back to check m_stop regularly even while the path is full.
    m_sender = std::thread([this] {
      std::string chunk(65536, 'b');
      while (!m_stop.load()) e2e::sendAll(m_fd, chunk.data(), chunk.size(), 200);
    });
    // Drains the echoed data so the echo game does not stall on a full send buffer, which keeps
    // traffic flowing in both directions; the 100 ms poll lets it see m_stop without blocking in
    // recv.
    m_reader = std::thread([this] {
      char buffer[65536];
      while (!m_stop.load()) {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && recv(m_fd, buffer, sizeof(buffer), 0) <= 0) break;
      }
    });
  }
  // Both threads are joined before the socket is closed, so neither can use a descriptor that has
  // already been closed or reused.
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

// Runs the four measurements one after the other on the given path, so none competes with another
// except the deliberate Bulk beside the last ping-pong.
Figures measure(const char* name, int iperfPort, int sockperfPort, int echoPort, int seconds) {
  Figures f;
  std::printf("  %-9s bulk...", name);
  std::fflush(stdout);
  f.gbits = iperfGbits(iperfPort, seconds);
  std::printf(" ping-pong...");
  std::fflush(stdout);
  // sockperf must run before the Bulk part: per the comment below, its server does not answer
  // ping-pong while a throughput client is active.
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
  // One second of bulk traffic first, so the relay's buffers and socket queues are already full
  // when the round trips are timed.
  sleepMs(1000);
  ownPingPong(echoPort, 5, &f.loadedP50, &f.loadedP99);
  bulk.stop();
  std::printf(" done\n");
  return f;
}

// A "game" that accepts and holds connections without reading.
class IdleGame {
 public:
  // Stopping in the destructor closes the listener and every held connection even on early
  // returns.
  ~IdleGame() { stop(); }
  // A zeroed sockaddr_in binds to every address on a kernel-chosen port; the real port is read
  // back with getsockname. Returns false if bind or listen fails.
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
    // Accepts without ever reading, so each relayed connection stays idle; m_held is touched only
    // by this thread until stop() has joined it, and other threads read the number through the
    // atomic m_count.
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
  // The thread is joined before the held connections are closed, so m_held is not changed while it
  // is iterated.
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_held) close(fd);
    m_held.clear();
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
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

// Ours over theirs to two decimals, e.g. 1.2 and 3.0 give "0.40"; "n/a" when ours was not measured
// or theirs is not positive, which also avoids dividing by zero.
std::string ratio(double ours, double theirs) {
  if (ours < 0 || theirs <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", ours / theirs);
  return text;
}

}  // namespace

// Starts three games (iperf3, sockperf, an echo game), builds a three-hop socat chain and a tunnel
// server with host and guest relays in front of each, measures all three paths the same way, then
// measures memory with 1,000 idle connections.
void runLoopback(int seconds) {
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
  // The game servers get a second to start listening; nothing checks that they did.
  sleepMs(1000);

  // The socat chain: three relays in a row, as many hops as the Vantorel path.
  std::vector<std::unique_ptr<Child>> socats;
  // Builds the chain backwards from the game: the first socat forwards to the game, each next one
  // to the previous, and the last port opened is the one clients use. With a game on port G, hops
  // A→G, B→A, C→B give C.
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
  // Every later step needs the server, so without its "running" line within 10 s the part stops
  // and shows the server's output.
  if (!tunnel.waitForOutput("running", 10000)) {
    std::fprintf(stderr, "bench_relay: the server did not start:\n%s\n", tunnel.output().c_str());
    return;
  }
  const std::string controlText = "127.0.0.1:" + std::to_string(control);
  Child hostIperf, hostSockperf, hostEcho, guestIperf, guestSockperf, guestEcho;
  // A host relay registers with the server under a room key and forwards that room's connections
  // to the game's port; a guest relay listens locally and forwards to the room port.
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
  // Each host relay prints this marker once it is online with the server; measuring before that
  // would only find unconnected rooms.
  if (!hostIperf.waitForOutput("> 在线", 20000) || !hostSockperf.waitForOutput("> 在线", 20000) ||
      !hostEcho.waitForOutput("> 在线", 20000)) {
    std::fprintf(stderr, "bench_relay: the host relays did not come online\n");
    return;
  }
  sleepMs(500);

  std::printf("Relay benchmark on loopback (%d s bulk runs, 5 s ping-pong runs)\n", seconds);
  // The three paths are measured one after another, so they never share the CPU during a
  // measurement.
  Figures direct = measure("direct", iperfPort, sockperfPort, echo.port(), seconds);
  Figures socat = measure("socat", socatIperf, socatSockperf, socatEcho, seconds);
  Figures ours = measure("vantorel", guestIperfPort, guestSockperfPort, guestEchoPort, seconds);

  std::printf(
      "\nbulk: iperf3, one stream; rtt: sockperf ping-pong --full-rtt, 64 bytes;\n"
      "echo / loaded: 64-byte round trips to an echo game, alone and beside a bulk\n"
      "connection (both directions) through the same room\n");
  std::printf("\n%-10s %11s %11s %11s %11s %11s %11s %11s\n", "path", "bulk Gb/s", "rtt p50 us",
              "rtt p99 us", "echo p50", "echo p99", "loaded p50", "loaded p99");
  // Table rows in the same order as their names below.
  const Figures* rows[3] = {&direct, &socat, &ours};
  const char* names[3] = {"direct", "socat x3", "vantorel"};
  for (int i = 0; i < 3; ++i) {
    std::printf("%-10s %11.2f %11.1f %11.1f %11.1f %11.1f %11.1f %11.1f\n", names[i],
                rows[i]->gbits, rows[i]->p50, rows[i]->p99, rows[i]->echoP50, rows[i]->echoP99,
                rows[i]->loadedP50, rows[i]->loadedP99);
  }
  // ratio() keeps an unmeasured figure from turning into a misleading number; the printed targets
  // are only text for the reader.
  std::printf(
      "\nVantorel / socat: throughput %s (target >= 0.40), rtt p50 %s (target <= 2.00), "
      "rtt p99 %s, echo p50 %s, loaded p50 %s, loaded p99 %s\n",
      ratio(ours.gbits, socat.gbits).c_str(), ratio(ours.p50, socat.p50).c_str(),
      ratio(ours.p99, socat.p99).c_str(), ratio(ours.echoP50, socat.echoP50).c_str(),
      ratio(ours.loadedP50, socat.loadedP50).c_str(),
      ratio(ours.loadedP99, socat.loadedP99).c_str());

  // Memory: 1,000 idle connections through a host relay of their own.
  IdleGame idle;
  // The idle game holds every connection it gets without reading, so the host relay keeps them
  // open and idle.
  idle.start();
  Child hostIdle;
  hostIdle.start(relay, {"host", "--server", controlText, "--key", "idle", "--target-port",
                         std::to_string(idle.port())});
  hostIdle.waitForOutput("> 在线", 20000);
  sleepMs(1000);
  // Baseline taken after the relay is online and settled, so the difference is the cost of the
  // connections alone.
  long hostBefore = hostIdle.residentKiB();
  long serverBefore = tunnel.residentKiB();
  const int connections = 1000;
  std::vector<int> clients;
  // 1,000 client connections to the idle room; a failed connect is left out instead of aborting
  // the part.
  for (int i = 0; i < connections; ++i) {
    int fd = e2e::connectTcp(idleRoom, 5000);
    if (fd >= 0) clients.push_back(fd);
  }
  // Waits up to 60 s until the game holds every connection, which means each has passed through
  // the server and the host relay; the 2 s pause then lets the relay's memory settle before it is
  // read.
  e2e::waitUntil([&] { return idle.count() >= connections; }, 60000);
  sleepMs(2000);
  long hostAfter = hostIdle.residentKiB();
  long serverAfter = tunnel.residentKiB();
  std::printf("\nIdle connections relayed: %d of %d\n", idle.count(), connections);
  // The growth is divided by the connections that actually arrived, or by 1 if none did: 12,000
  // KiB more over 1,000 connections prints 12.0.
  std::printf(
      "host relay resident memory: %ld KiB -> %ld KiB, %.1f KiB per connection "
      "(target <= 16)\n",
      hostBefore, hostAfter,
      static_cast<double>(hostAfter - hostBefore) / (idle.count() ? idle.count() : 1));
  std::printf("tunnel server resident memory: %ld KiB -> %ld KiB, %.1f KiB per connection\n",
              serverBefore, serverAfter,
              static_cast<double>(serverAfter - serverBefore) / (idle.count() ? idle.count() : 1));
  // The clients are closed before the relays are stopped.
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
}

namespace {

// ---- Shaped uplink -------------------------------------------------------------------------

const char* const NET_OUTER_ADDRESS = "10.213.77.1";
// The namespace end of the veth pair; the two addresses form a /30, so each side reaches the other
// directly.
const char* const NET_INNER_ADDRESS = "10.213.77.2";
// tbf rate in Mbit/s; the shaped report also divides the measured bulk rate by it to print the
// share of the link.
const int LINK_MBIT = 20;

// Name of the namespace this process created; empty means there is nothing to remove.
std::string g_namespace;

// Output of the command is discarded; true only when std::system reports an exit status of 0.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Clearing the name makes a second call a no-op, since removal can be reached from runShaped,
// atexit and the signal handler.
void removeNamespace() {
  if (g_namespace.empty()) return;
  // Deleting the namespace deletes the veth pair with it.
  run("ip netns del " + g_namespace);
  g_namespace.clear();
}

// 130 is the usual exit status after SIGINT (128 + 2); the namespace is removed first so an
// interrupted run leaves no veth pair or namespace behind.
void onInterrupt(int) {
  removeNamespace();
  _exit(130);
}

// The host's side: a namespace behind a veth pair whose egress (the host's uplink) is limited
// by tbf to LINK_MBIT with a 20 ms queue. Only addresses inside it are used.
bool createNamespace() {
  // Names derive from the pid, so two concurrent runs do not collide; "vtbo" plus a pid also stays
  // within the kernel's 15-character interface name limit.
  const std::string id = std::to_string(getpid());
  g_namespace = "vtbench" + id;
  const std::string outer = "vtbo" + id;
  const std::string inner = "vtbi" + id;
  const std::string in = "ip netns exec " + g_namespace + " ";
  // Registered before anything is created, so a setup that fails halfway is still torn down when
  // the program exits.
  std::atexit(removeNamespace);
  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
  // Stops at the first failing step: namespace, veth pair, inner end moved inside, both ends
  // addressed and up, loopback up inside, then tbf on the inner end, which limits everything the
  // namespace sends out toward the host.
  return run("ip netns add " + g_namespace) &&
         run("ip link add " + outer + " type veth peer name " + inner) &&
         run("ip link set " + inner + " netns " + g_namespace) &&
         run("ip addr add " + std::string(NET_OUTER_ADDRESS) + "/30 dev " + outer) &&
         run("ip link set " + outer + " up") &&
         run(in + "ip addr add " + NET_INNER_ADDRESS + "/30 dev " + inner) &&
         run(in + "ip link set " + inner + " up") && run(in + "ip link set lo up") &&
         run(in + "tc qdisc add dev " + inner + " root tbf rate " + std::to_string(LINK_MBIT) +
             "mbit burst 16kb latency 20ms");
}

// The game of the shaped room, listening inside the namespace: a connection that starts with
// 'B' gets bulk data until it goes, one that starts with 'E' gets its bytes echoed.
void shapedGame(int fd) {
  // The first byte picks the role; a connection that sends nothing within 10 s is dropped.
  char kind = 0;
  if (!e2e::recvExactly(fd, &kind, 1, 10000)) return;
  if (kind == 'B') {
    std::string block(65536, 'd');
    // Sends until a send fails, that is until the client goes away or stops reading for 10 s.
    while (e2e::sendAll(fd, block.data(), block.size(), 10000)) {
    }
    return;
  }
  e2e::TcpGame::echo(fd);
}

// setns changes the network namespace of the calling thread only, so a throwaway thread enters it,
// and the listener it creates stays inside after the thread ends. started is read only after join;
// a failed open or setns leaves it false.
bool startGameInNamespace(e2e::TcpGame* game) {
  bool started = false;
  // A thread that enters the namespace creates the listener there; its sockets stay there.
  std::thread([&] {
    const int ns = open(("/var/run/netns/" + g_namespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
    close(ns);
    started = game->start(shapedGame);
  }).join();
  return started;
}

// Round trips in milliseconds, unlike the microseconds of the loopback part, and the bulk rate in
// Mbit/s; -1 when not measured.
struct ShapedFigures {
  double p50 = -1;
  double p99 = -1;
  double bulkMbit = -1;
};

// Bulk download on one connection, 64-byte round trips on the other, both through local ports.
ShapedFigures shapedFlows(int bulkPort, int pingPort, int seconds) {
  ShapedFigures f;
  int bulk = e2e::connectTcp(bulkPort, 5000);
  // Without the 'B' byte the game would not start the download, so that failure ends the
  // measurement with all figures at -1.
  if (bulk < 0 || !e2e::sendAll(bulk, "B", 1, 5000)) return f;
  std::atomic<bool> stop{false};
  std::atomic<long long> received{0};
  std::atomic<long long> countFrom{-1};
  // Counts downloaded bytes; the 100 ms poll lets it notice stop even when the download has
  // stalled.
  std::thread reader([&] {
    std::vector<char> buffer(65536);
    while (!stop.load()) {
      pollfd p = {bulk, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(bulk, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += n;
    }
  });
  // Two seconds of download first, so that tbf's queue is already full when the round trips start,
  // which is the condition measured.
  sleepMs(2000);  // the bulk flow fills the link and its queues first
  // The snapshot and start time below bound the window of the bulk figure to the round-trip
  // period.
  const long long before = received.load();
  const auto start = std::chrono::steady_clock::now();
  int ping = e2e::connectTcp(pingPort, 5000);
  std::vector<double> rtts;
  // 'E' makes the game echo; if the connection or that byte fails, no round trips are taken but
  // the bulk rate is still computed.
  if (ping >= 0 && e2e::sendAll(ping, "E", 1, 5000)) {
    char message[64] = {};
    const auto end = start + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!e2e::sendAll(ping, message, sizeof(message), 5000) ||
          !e2e::recvExactly(ping, message, sizeof(message), 5000)) {
        break;
      }
      rtts.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      // A player's game talks a few dozen times a second, not back to back.
      sleepMs(10);
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Bytes read during the window, as Mbit/s: 25,000,000 bytes over 10 s give 25e6 × 8 / 1e6 / 10 =
  // 20 Mbit/s.
  f.bulkMbit = (received.load() - before) * 8.0 / 1e6 / elapsed;
  stop = true;
  reader.join();
  if (ping >= 0) close(ping);
  close(bulk);
  (void)countFrom;
  // Needs at least 20 samples; fewer leave both percentiles at -1.
  if (rtts.size() >= 20) {
    std::sort(rtts.begin(), rtts.end());
    // Indexes into the sorted samples: with 500 trips, p50 is element 250 and p99 element 495.
    f.p50 = rtts[rtts.size() / 2];
    f.p99 = rtts[rtts.size() * 99 / 100];
  }
  return f;
}

// Sets up the shaped namespace and its game, measures one download and one ping-pong through the
// Vantorel path and then through two socat chains, and removes the namespace on every exit from
// the part.
void runShaped(int seconds) {
  std::printf(
      "\nShaped uplink: host relay and game in a namespace, its egress %d Mbit/s (tbf, "
      "20 ms queue)\n",
      LINK_MBIT);
  // Creating namespaces, veth pairs and qdiscs needs root, so other users get a skipped line
  // instead of a failure.
  if (geteuid() != 0) {
    std::printf("  skipped: needs root (network namespace, veth, tc)\n");
    return;
  }
  if (!createNamespace()) {
    std::printf("  skipped: could not set the namespace up\n");
    removeNamespace();
    return;
  }
  e2e::TcpGame game;
  if (!startGameInNamespace(&game)) {
    std::printf("  skipped: the game did not start in the namespace\n");
    removeNamespace();
    return;
  }
  const std::string server = e2e::programPath("vantorel-server");
  const std::string relay = e2e::programPath("vantorel-relay");
  const std::string outer = NET_OUTER_ADDRESS;
  const std::string in = "netns exec " + g_namespace;

  // Vantorel: tunnel server outside, host relay inside, one guest relay per player outside.
  int control = e2e::freeTcpPort();
  int room = e2e::freeTcpPort();
  Child tunnel, host, guestBulk, guestPing;
  // The server listens on the outer veth address, so the host relay inside the namespace reaches
  // it across the shaped link.
  tunnel.start(server, {"--address", outer, "--tunnel-port", std::to_string(control), "--room",
                        "shaped=" + std::to_string(room)});
  if (!tunnel.waitForOutput("running", 10000)) {
    std::printf("  skipped: the server did not start\n");
    removeNamespace();
    return;
  }
  // ip netns exec runs the host relay inside the namespace, where it reaches the game and sends
  // all relayed data out through the tbf-limited interface.
  host.start("/usr/sbin/ip", {"netns", "exec", g_namespace, relay, "host", "--server",
                              outer + ":" + std::to_string(control), "--key", "shaped",
                              "--target-port", std::to_string(game.port())});
  int bulkPort = e2e::freeTcpPort();
  int pingPort = e2e::freeTcpPort();
  // Two guest relays on the host side, one per player, both forwarding to the same room and so
  // sharing the host relay's one tunnel.
  guestBulk.start(relay, {"guest", "--target", outer + ":" + std::to_string(room), "--listen",
                          "127.0.0.1:" + std::to_string(bulkPort)});
  guestPing.start(relay, {"guest", "--target", outer + ":" + std::to_string(room), "--listen",
                          "127.0.0.1:" + std::to_string(pingPort)});
  if (!host.waitForOutput("> 在线", 20000)) {
    std::printf("  skipped: the host relay did not come online\n%s\n", host.output().c_str());
    removeNamespace();
    return;
  }
  sleepMs(500);
  std::printf("  vantorel (one tunnel for both players)...");
  std::fflush(stdout);
  ShapedFigures ours = shapedFlows(bulkPort, pingPort, seconds);
  std::printf(" done\n");
  // The Vantorel processes are stopped before the socat chains start, so both setups use the link
  // alone.
  for (Child* child : {&guestBulk, &guestPing, &host, &tunnel}) child->stop(SIGTERM, 10000);

  // Reference: each player on a 3-hop socat chain of its own across the same link.
  std::vector<std::unique_ptr<Child>> socats;
  // Three hops: one socat inside the namespace, bound to the inner address and forwarding to the
  // game over the namespace's loopback; one outside forwarding across the link to it; and an entry
  // hop forwarding to the middle one. Returns the entry port.
  auto chain = [&]() {
    int inner = e2e::freeTcpPort();
    int middle = e2e::freeTcpPort();
    int first = e2e::freeTcpPort();
    socats.emplace_back(new Child());
    socats.back()->start("/usr/sbin/ip",
                         {"netns", "exec", g_namespace, "/usr/bin/socat",
                          "TCP-LISTEN:" + std::to_string(inner) + ",bind=" + NET_INNER_ADDRESS +
                              ",fork,reuseaddr,nodelay",
                          "TCP:127.0.0.1:" + std::to_string(game.port()) + ",nodelay"});
    socats.emplace_back(new Child());
    socats.back()->start(
        "/usr/bin/socat",
        {"TCP-LISTEN:" + std::to_string(middle) + ",fork,reuseaddr,nodelay",
         std::string("TCP:") + NET_INNER_ADDRESS + ":" + std::to_string(inner) + ",nodelay"});
    socats.emplace_back(new Child());
    socats.back()->start("/usr/bin/socat",
                         {"TCP-LISTEN:" + std::to_string(first) + ",fork,reuseaddr,nodelay",
                          "TCP:127.0.0.1:" + std::to_string(middle) + ",nodelay"});
    return first;
  };
  // One chain per player, so each flow has its own relays but both still cross the same shaped
  // link.
  int socatBulk = chain();
  int socatPing = chain();
  sleepMs(1000);
  std::printf("  socat x3 (a chain per player)...");
  std::fflush(stdout);
  ShapedFigures theirs = shapedFlows(socatBulk, socatPing, seconds);
  std::printf(" done\n");
  for (auto& s : socats) s->stop(SIGTERM, 5000);
  game.stop();
  // The game's listener lives in the namespace, so it is stopped before the namespace is deleted.
  removeNamespace();

  std::printf("\n%-28s %12s %12s %14s %10s\n", "path", "ping p50 ms", "ping p99 ms", "bulk Mbit/s",
              "of link");
  // Share of the link: 18 Mbit/s of the 20 Mbit/s limit prints 90%.
  std::printf("%-28s %12.2f %12.2f %14.2f %9.0f%%\n", "vantorel, shared tunnel", ours.p50, ours.p99,
              ours.bulkMbit, 100.0 * ours.bulkMbit / LINK_MBIT);
  std::printf("%-28s %12.2f %12.2f %14.2f %9.0f%%\n", "socat x3, chain per player", theirs.p50,
              theirs.p99, theirs.bulkMbit, 100.0 * theirs.bulkMbit / LINK_MBIT);
  std::printf(
      "loaded ping p99 vantorel / socat: %s (target <= 1.50); bulk %.0f%% of the link "
      "(target >= 90%%)\n",
      ratio(ours.p99, theirs.p99).c_str(), 100.0 * ours.bulkMbit / LINK_MBIT);
}

// ---- Scale -------------------------------------------------------------------------------

void runScale() {
  // Starts one tunnel server with 1,000 rooms plus an echo and a memory room, measures a round
  // trip before and after 10,000 idle connections are opened across all rooms, and the memory of
  // the server and of one host relay.
  const int rooms = 1000;
  const int perRoom = 10;
  std::printf("\nScale: %d rooms with %d idle connections each through one tunnel server\n", rooms,
              perRoom);
  const std::string server = e2e::programPath("vantorel-server");
  const std::string relay = e2e::programPath("vantorel-relay");
  IdleGame idle;
  idle.start();
  e2e::TcpGame echo;
  echo.start(e2e::TcpGame::echo);

  // Free ports, each once: a port released after the probe may come back from the next one.
  std::set<int> taken;
  // freeTcpPort probes and releases a port, so the same port can come back from a later probe; the
  // set makes each room get a different one.
  auto uniquePort = [&taken]() {
    int port = e2e::freeTcpPort();
    while (!taken.insert(port).second) port = e2e::freeTcpPort();
    return port;
  };
  int control = uniquePort();
  std::vector<int> roomPorts;
  std::vector<std::string> args = {"--address", "127.0.0.1", "--tunnel-port",
                                   std::to_string(control)};
  for (int i = 0; i < rooms; ++i) {
    roomPorts.push_back(uniquePort());
    args.push_back("--room");
    args.push_back("r" + std::to_string(i) + "=" + std::to_string(roomPorts.back()));
  }
  const int echoRoom = uniquePort();
  const int memRoom = uniquePort();
  // The echo and mem rooms come after r0 to r999, giving rooms + 2 rooms in all, the count the
  // binding wait below expects.
  args.insert(args.end(), {"--room", "echo=" + std::to_string(echoRoom), "--room",
                           "mem=" + std::to_string(memRoom)});
  Child tunnel;
  tunnel.start(server, args);
  // The longer 30 s limit allows for the server setting up over a thousand rooms.
  if (!tunnel.waitForOutput("running", 30000)) {
    std::printf("  skipped: the server did not start:\n%s\n",
                tunnel.output().substr(0, 2000).c_str());
    return;
  }
  const std::string controlText = "127.0.0.1:" + std::to_string(control);
  Child hostEcho, hostMem;
  hostEcho.start(relay, {"host", "--server", controlText, "--key", "echo", "--target-port",
                         std::to_string(echo.port())});
  hostMem.start(relay, {"host", "--server", controlText, "--key", "mem", "--target-port",
                        std::to_string(idle.port())});
  if (!hostEcho.waitForOutput("> 在线", 20000) || !hostMem.waitForOutput("> 在线", 20000)) {
    std::printf("  skipped: the host relays did not come online\n");
    return;
  }
  sleepMs(1000);
  double idleP50 = -1, idleP99 = -1;
  // Round trips while the rooms are still unbound and idle, the baseline of the p50 ratio printed
  // at the end.
  ownPingPong(echoRoom, 5, &idleP50, &idleP99);

  // Host relay memory with 100 connections.
  long memBefore = hostMem.residentKiB();
  std::vector<int> memClients;
  for (int i = 0; i < 100; ++i) memClients.push_back(e2e::connectTcp(memRoom, 5000));
  // Up to 30 s for all 100 connections to reach the idle game, then 1.5 s to settle before the
  // memory reading.
  e2e::waitUntil([&] { return idle.count() >= 100; }, 30000);
  sleepMs(1500);
  long memAfter = hostMem.residentKiB();

  // A thousand agents: the real host forwarding, one task thread each, in helper processes of a
  // hundred (this program again) so that no process runs out of descriptors; each helper has an
  // idle game of its own.
  const int helpers = 10;
  std::vector<std::unique_ptr<Child>> agentHosts;
  // readlink does not add a terminating zero; reading at most size - 1 bytes into a zeroed buffer
  // keeps the path terminated.
  char self[4096] = {};
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof(self) - 1);
  // Helper h binds rooms h × 100 to h × 100 + 99, e.g. h = 3 covers r300 to r399; when the
  // executable's path cannot be read, no helper starts.
  for (int h = 0; h < helpers && selfLength > 0; ++h) {
    agentHosts.emplace_back(new Child());
    agentHosts.back()->start(self, {"--agents", controlText, std::to_string(h * rooms / helpers),
                                    std::to_string(rooms / helpers)});
  }
  auto t0 = std::chrono::steady_clock::now();
  // The server prints ": bound by" for each room that gets a host, so rooms + 2 lines mean every
  // agent plus the echo and mem hosts are bound; the wait gives up after 120 s and `bound` records
  // which it was.
  const bool bound =
      e2e::waitUntil([&] { return tunnel.countInOutput(": bound by") >= rooms + 2; }, 120000);
  const double bindSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sleepMs(2000);
  const long serverBefore = tunnel.residentKiB();
  std::vector<int> clients;
  // 10 connections to each of the 1,000 rooms, 10,000 descriptors in this process, which main's
  // raised descriptor limit allows; failed connects are skipped.
  for (int i = 0; i < rooms; ++i) {
    for (int j = 0; j < perRoom; ++j) {
      int fd = e2e::connectTcp(roomPorts[static_cast<size_t>(i)], 5000);
      if (fd >= 0) clients.push_back(fd);
    }
  }
  // Each helper prints one "accepted" line per connection its idle game holds, so the sum counts
  // connections that got all the way through.
  auto relayedCount = [&]() {
    int n = 0;
    for (auto& helper : agentHosts) n += helper->countInOutput("accepted\n");
    return n;
  };
  const int wanted = rooms * perRoom;
  e2e::waitUntil([&] { return relayedCount() >= wanted; }, 120000);
  // Measured from t0 and minus bindSeconds, so it covers the 2 s pause after binding as well as
  // opening and relaying all connections.
  const double connectSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - bindSeconds;
  sleepMs(3000);
  const long serverAfter = tunnel.residentKiB();
  double busyP50 = -1, busyP99 = -1;
  ownPingPong(echoRoom, 5, &busyP50, &busyP99);
  const int relayed = relayedCount();
  std::printf("  agents bound: %s in %.1f s; connections relayed: %d of %d in %.1f s\n",
              bound ? "all" : "NOT ALL", bindSeconds, relayed, rooms * perRoom, connectSeconds);
  std::printf(
      "  tunnel server resident memory: %ld KiB -> %ld KiB, %.2f KiB per connection "
      "(target <= 8)\n",
      serverBefore, serverAfter,
      static_cast<double>(serverAfter - serverBefore) / (relayed > 0 ? relayed : 1));
  std::printf("  host relay resident memory: %ld KiB -> %ld KiB, %.2f KiB per connection at 100\n",
              memBefore, memAfter, static_cast<double>(memAfter - memBefore) / 100);
  std::printf(
      "  64-byte round trip through one room: p50/p99 %.1f/%.1f us with an idle server, "
      "%.1f/%.1f us with all open; p50 ratio %s (target <= 2.00)\n",
      idleP50, idleP99, busyP50, busyP99, ratio(busyP50, idleP50).c_str());

  for (int fd : clients) close(fd);
  for (int fd : memClients) close(fd);
  // Each helper tears down 100 forwards, so they get a generous 60 s to end after SIGTERM.
  for (auto& helper : agentHosts) helper->stop(SIGTERM, 60000);
  for (Child* child : {&hostEcho, &hostMem, &tunnel}) child->stop(SIGTERM, 20000);
  idle.stop();
  echo.stop();
}

// ---- System calls and allocations --------------------------------------------------------

long long readNumber(const std::string& path) {
  // -1 when the file is missing or holds no number; the counting allocator rewrites it every 100
  // ms by truncating and writing it again, so a read can miss the newest count or land on an
  // emptied file.
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  long long n = -1;
  if (std::fscanf(f, "%lld", &n) != 1) n = -1;
  std::fclose(f);
  return n;
}

// Relays `megabytes` from a client through the guest relay, the server and a host relay to a
// game that discards it, with the host relay under strace (system calls) or the counting
// allocator; per 8 KiB relayed. relayDir: where vantorel-relay and vantorel-server are.
void measureCalls(const std::string& label, const std::string& relayDir, int megabytes) {
  const std::string server = relayDir + "/vantorel-server";
  const std::string relay = relayDir + "/vantorel-relay";
  // An older build without the relay program is reported as skipped rather than measured.
  if (access(relay.c_str(), X_OK) != 0) {
    std::printf("  %-8s skipped: no %s\n", label.c_str(), relay.c_str());
    return;
  }
  e2e::TcpGame sink;
  // The game reads and discards everything, so the host relay is never held back by its target.
  sink.start([](int fd) {
    char buffer[65536];
    while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
  });
  const long long bytes = static_cast<long long>(megabytes) * 1024 * 1024;
  double calls = -1, allocs = -1;
  // Pass 0 runs the host relay under strace to count system calls, pass 1 with the counting
  // allocator preloaded; each pass starts its own server, host and guest so the two tools never
  // trace the same process.
  for (int pass = 0; pass < 2; ++pass) {
    int control = e2e::freeTcpPort();
    int room = e2e::freeTcpPort();
    Child tunnel, host, guest;
    tunnel.start(server, {"--address", "127.0.0.1", "--tunnel-port", std::to_string(control),
                          "--room", "calls=" + std::to_string(room)});
    tunnel.waitForOutput("running", 10000);
    // Per-pid names, so concurrent runs do not overwrite each other's count or trace file.
    const std::string countFile = "/tmp/vantorel-alloc-" + std::to_string(getpid());
    const std::string straceFile = "/tmp/vantorel-strace-" + std::to_string(getpid());
    std::vector<std::string> hostArgs = {"host",
                                         "--server",
                                         "127.0.0.1:" + std::to_string(control),
                                         "--key",
                                         "calls",
                                         "--target-port",
                                         std::to_string(sink.port())};
    if (pass == 0) {
      // -f follows every thread of the relay, -c collects a per-call summary instead of a trace,
      // and -o writes that summary to the file read below.
      std::vector<std::string> a = {"-f", "-c", "-o", straceFile, relay};
      a.insert(a.end(), hostArgs.begin(), hostArgs.end());
      host.start("/usr/bin/strace", a);
    } else {
      const char* dir = std::getenv("VANTOREL_BUILD_DIR");
      // The child inherits the environment at start, so the preload is set just for it and removed
      // again at once, keeping it out of the guest relay and later processes. The library is
      // looked for under VANTOREL_BUILD_DIR, which main sets.
      setenv("LD_PRELOAD",
             (std::string(dir ? dir : ".") + "/bench/libbench_alloc_count.so").c_str(), 1);
      setenv("VANTOREL_ALLOC_COUNT", countFile.c_str(), 1);
      host.start(relay, hostArgs);
      unsetenv("LD_PRELOAD");
      unsetenv("VANTOREL_ALLOC_COUNT");
    }
    int guestPort = e2e::freeTcpPort();
    guest.start(relay, {"guest", "--target", "127.0.0.1:" + std::to_string(room), "--listen",
                        "127.0.0.1:" + std::to_string(guestPort)});
    // A host that has not reported being online within 20 s gets 3 s more and the pass goes on
    // regardless; its figures then show whether data went through.
    if (!host.waitForOutput("> 在线", 20000)) sleepMs(3000);
    sleepMs(500);
    // Read only once the relay is up, so start-up allocations are left out of the count.
    const long long allocBefore = readNumber(countFile);
    int fd = e2e::connectTcp(guestPort, 5000);
    std::string block(65536, 'c');
    // 64 KiB blocks until the total is reached: 64 MiB is 1,024 blocks.
    for (long long sent = 0; fd >= 0 && sent < bytes;
         sent += static_cast<long long>(block.size())) {
      if (!e2e::sendAll(fd, block.data(), block.size(), 10000)) break;
    }
    if (fd >= 0) close(fd);
    // Gives the relays time to pass the last bytes on and the allocator time to write its final
    // count.
    sleepMs(1500);
    const long long allocAfter = readNumber(countFile);
    guest.stop(SIGTERM, 10000);
    if (pass == 0) {
      // strace writes its summary when the traced relay ends: the relay (strace's child) is
      // asked to stop, not strace.
      std::ifstream children("/proc/" + std::to_string(host.pid()) + "/task/" +
                             std::to_string(host.pid()) + "/children");
      int traced = 0;
      if (children >> traced && traced > 0) kill(traced, SIGTERM);
      e2e::waitUntil([&] { return !host.isRunning(); }, 20000);
    }
    host.stop(SIGTERM, 20000);
    tunnel.stop(SIGTERM, 10000);
    if (pass == 0) {
      // strace -c: the "total" line's call count.
      FILE* f = std::fopen(straceFile.c_str(), "r");
      char line[512];
      while (f && std::fgets(line, sizeof(line), f)) {
        std::string text = line;
        if (text.find("total") == std::string::npos) continue;
        double pct, secs;
        long usecs, total;
        if (std::sscanf(line, "%lf %lf %ld %ld", &pct, &secs, &usecs, &total) == 4) {
          calls = static_cast<double>(total);
        }
      }
      if (f) std::fclose(f);
      unlink(straceFile.c_str());
    } else if (allocBefore >= 0 && allocAfter >= allocBefore) {
      allocs = static_cast<double>(allocAfter - allocBefore);
      unlink(countFile.c_str());
    }
  }
  sink.stop();
  // Figures per 8 KiB relayed: 64 MiB is 8,192 units, so 16,384 calls print 2.00. A figure that
  // stayed -1 prints as a negative value.
  const double units = static_cast<double>(bytes) / 8192.0;
  std::printf("  %-8s host relay: %.2f system calls and %.2f allocations per 8 KiB relayed\n",
              label.c_str(), calls / units, allocs / units);
}

// The older build, when given, is measured first under the label "before"; the current build's
// programs are looked for in the server directory of VANTOREL_BUILD_DIR.
void runCalls(const std::string& oldDir) {
  std::printf(
      "\nSystem calls and allocations of the host relay, 64 MiB from a player to the game "
      "(system calls: strace -c -f over the relay's whole run)\n");
  const char* dir = std::getenv("VANTOREL_BUILD_DIR");
  if (!oldDir.empty()) measureCalls("before", oldDir, 64);
  measureCalls("now", std::string(dir ? dir : ".") + "/server", 64);
}

}  // namespace

namespace {

// Set only by the signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t g_helperStop = 0;

void onHelperStop(int) {
  g_helperStop = 1;
}

// Helper mode of the scale part: count host forwards for rooms r<first>.. of the server at
// control, all relaying to an idle game of this process; one line "accepted" per connection.
int runAgents(const std::string& control, int first, int count) {
  // SIGTERM and SIGINT only set the flag, and the loop below sees it within 100 ms, so the
  // forwards are destroyed in an orderly way.
  signal(SIGTERM, onHelperStop);
  signal(SIGINT, onHelperStop);
  // A hundred forwards and the connections they relay need more descriptors than the default
  // limit.
  gt::core::DescriptorLimit::raise();
  IdleGame idle;
  if (!idle.start()) return 1;
  // The forwards' own log lines are not wanted here.
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int out = dup(1);
  dup2(devNull, 1);
  FILE* report = fdopen(out, "w");
  std::vector<std::unique_ptr<webtask::HostForward>> agents;
  // Forward i targets this process's idle game and registers with the server under room key
  // "r<i>".
  for (int i = first; i < first + count; ++i) {
    agents.emplace_back(new webtask::HostForward());
    agents.back()->open(idle.port());
    agents.back()->setServer(gt::core::String::fromUtf8(control),
                             gt::core::String::fromUtf8("r" + std::to_string(i)), u"TCP");
  }
  int reported = 0;
  while (!g_helperStop) {
    // Catches up with the idle game's count, one line per newly held connection, and flushes so
    // the parent sees them promptly.
    for (; reported < idle.count(); ++reported) std::fprintf(report, "accepted\n");
    std::fflush(report);
    sleepMs(100);
  }
  // The forwards are destroyed before the idle game stops, so they do not keep relaying into
  // closed connections.
  agents.clear();
  idle.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Helper mode is recognised only with exactly four arguments after the program name, as runScale
  // passes them.
  if (argc == 5 && std::string(argv[1]) == "--agents") {
    signal(SIGPIPE, SIG_IGN);
    return runAgents(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  // bench_relay [seconds] [loopback] [shaped] [scale] [calls[=<dir of an older build's programs>]]
  int seconds = 10;
  std::vector<std::string> parts;
  std::string oldDir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A numeric argument sets the seconds, "calls=<dir>" adds the calls part with an older build,
    // any other word names a part: "bench_relay 5 scale" runs only the scale part with 5 s runs.
    if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
      seconds = std::atoi(arg.c_str());
    } else if (arg.compare(0, 6, "calls=") == 0) {
      oldDir = arg.substr(6);
      parts.push_back("calls");
    } else {
      parts.push_back(arg);
    }
  }
  // Zero or a failed number falls back to 10 s.
  if (seconds <= 0) seconds = 10;
  // Without named parts, all four run in order.
  if (parts.empty()) parts = {"loopback", "shaped", "scale", "calls"};
  signal(SIGPIPE, SIG_IGN);
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only root may raise the hard limit, up to 200,000; any user can lift the soft limit to the
  // hard one, which is what the many idle connections of the scale part need.
  if (geteuid() == 0 && limit.rlim_max < 200000) limit.rlim_max = 200000;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // The build directory is derived from this program's own path by dropping its last two
  // components, e.g. /b/bench/bench_relay gives /b; child processes, helpers included, inherit it.
  if (!std::getenv("VANTOREL_BUILD_DIR")) {
    // bench_relay lives in <build>/bench.
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // If the path cannot be read, "./x" stripped twice yields ".", the current directory.
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/'));
    setenv("VANTOREL_BUILD_DIR", dir.c_str(), 1);
  }
  auto wants = [&](const char* part) {
    return std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  if (wants("loopback")) runLoopback(seconds);
  if (wants("shaped")) runShaped(seconds);
  if (wants("scale")) runScale();
  if (wants("calls")) runCalls(oldDir);
  return 0;
}
