// Window-thread stall benchmark: the largest gap between the ticks of a 10 ms timer on the
// client's window thread, while the real main window logs in by itself, sits in the hall and
// refreshes it, with the reference service
//   - direct (0 ms),
//   - behind a TCP proxy that delays every byte 300 ms each way,
//   - stopped (SIGSTOP) for 20 s while the window sits in the hall, with a refresh 5 s into the
//     stop (then SIGCONT); its hall gap covers the stop and 5 s after, refresh included.
// A responsive window keeps every gap near 10 ms; the goal is no gap over 50 ms. The login gap
// includes the main window's construction ("build ms"), which the program runs before its event
// loop starts and any window shows; "loop gap" is the largest gap of the login once the loop
// turns (the login window up, the login, the main window's first paint).
//
// Usage: QT_QPA_PLATFORM=offscreen build/bench/bench_window_stall [hall seconds, default 22]
// The reference server is build/server/vantorel-server (found beside this program's folder).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/E2eSupport.h"
#include "tests/ui/StallMeter.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using uitest::StallMeter;

// Turns the window thread's event loop for ms (the loop may be stalled by what it runs).
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    spin(20);
  }
  return true;
}

// Relays loopback TCP connections to a port, holding every chunk delayMs before passing it on,
// in both directions. One thread per connection; stops with the object.
class DelayProxy {
 public:
  DelayProxy(int upstreamPort, int delayMs) : m_upstream(upstreamPort), m_delay(delayMs) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(m_listen, 64);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this]() { _accept(); });
  }
  ~DelayProxy() {
    m_stop = true;
    m_acceptor.join();
    for (std::thread& t : m_connections) t.join();
    ::close(m_listen);
  }
  int port() const { return m_port; }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the end of the stream
  };

  void _accept() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int upstream = e2e::connectTcp(m_upstream, 2000);
      if (upstream < 0) {
        ::close(client);
        continue;
      }
      m_connections.emplace_back([this, client, upstream]() { _relay(client, upstream); });
    }
  }

  void _relay(int client, int upstream) {
    const int fds[2] = {client, upstream};
    std::deque<Chunk> queues[2];  // [0]: from the client, to upstream; [1]: the other way
    bool ended[2] = {false, false};
    bool delivered[2] = {false, false};
    char buffer[16384];
    while (!m_stop && !(delivered[0] && delivered[1])) {
      pollfd p[2];
      for (int i = 0; i < 2; ++i) p[i] = {fds[i], static_cast<short>(ended[i] ? 0 : POLLIN), 0};
      ::poll(p, 2, 5);
      const Clock::time_point now = Clock::now();
      for (int i = 0; i < 2; ++i) {
        if (ended[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i], buffer, sizeof(buffer), 0);
        if (n <= 0) {
          ended[i] = true;
          queues[i].push_back({now + std::chrono::milliseconds(m_delay), std::string()});
        } else {
          queues[i].push_back(
              {now + std::chrono::milliseconds(m_delay), std::string(buffer, buffer + n)});
        }
      }
      for (int i = 0; i < 2; ++i) {
        while (!queues[i].empty() && queues[i].front().due <= now) {
          const Chunk chunk = queues[i].front();
          queues[i].pop_front();
          if (chunk.bytes.empty()) {
            ::shutdown(fds[1 - i], SHUT_WR);
            delivered[i] = true;
          } else {
            e2e::sendAll(fds[1 - i], chunk.bytes.data(), chunk.bytes.size(), 5000);
          }
        }
      }
    }
    ::close(client);
    ::close(upstream);
  }

  int m_upstream;
  int m_delay;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;
};

std::string buildDir() {
  // This program lives in <build>/bench.
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

std::string makeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Answers every message box that comes up (noting its text) so the run goes on; the login
// dialog logs in by itself.
void answerBoxes(std::vector<std::string>* seen) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || QString::fromLatin1(modal->metaObject()->className()) != "MessageDialog") return;
  QLabel* info = modal->findChild<QLabel*>(QStringLiteral("labelInfo"));
  seen->push_back(info ? info->text().toStdString() : std::string("?"));
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

struct Figures {
  qint64 buildMs = -1;  // the main window's constructor, before any window shows
  qint64 loginMs = -1;
  qint64 loginGap = -1;
  qint64 loopGap = -1;  // the login's largest gap after the construction
  qint64 hallGap = -1;
  qint64 refreshMs = -1;
  qint64 refreshGap = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int hallSeconds = argc > 1 ? std::atoi(argv[1]) : 22;
  QApplication application(argc, argv);
  installTheme(application);
  const std::string build = buildDir();
  setenv("VANTOREL_BUILD_DIR", build.c_str(), 1);

  const std::string serviceData = makeTempDir("vantorel-bench-service-");
  const int apiPort = e2e::freeTcpPort();
  const int filesPort = e2e::freeTcpPort();
  e2e::Child server;
  if (!server.start(
          e2e::programPath("vantorel-server"),
          {"--address", "127.0.0.1", "--tunnel-port", "0", "--api-port", std::to_string(apiPort),
           "--files-port", std::to_string(filesPort), "--data", serviceData}) ||
      !server.waitForOutput("running", 15000)) {
    std::fprintf(stderr, "the reference server did not start: %s\n", server.output().c_str());
    return 1;
  }
  const std::string add = e2e::programPath("vantorel-server") +
                          " adduser bench bench-pw Bench --data '" + serviceData +
                          "' >/dev/null 2>&1";
  if (std::system(add.c_str()) != 0) {
    std::fprintf(stderr, "could not add the account\n");
    return 1;
  }
  DelayProxy proxy(apiPort, 300);

  StallMeter meter;
  std::vector<std::string> boxes;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&]() { answerBoxes(&boxes); });
  answerer.start(200);

  std::printf("largest window-thread stall (ms; a 10 ms timer's largest gap), hall %d s\n",
              hallSeconds);
  std::printf("%-22s %9s %10s %10s %9s %10s %12s %12s\n", "service", "build ms", "login ms",
              "login gap", "loop gap", "hall gap", "refresh ms", "refresh gap");
  const struct {
    const char* name;
    bool delayed;
    bool stopped;
  } scenarios[] = {{"direct (0 ms)", false, false},
                   {"300 ms each way", true, false},
                   {"stopped 20 s", false, true}};
  for (const auto& scenario : scenarios) {
    const std::string root = makeTempDir("vantorel-bench-client-");
    fs::create_directories(root + "/app");
    fs::create_directories(root + "/data");
    {
      gt::util::Properties config(gt::core::String::fromUtf8(root + "/data/") +
                                  webtask::Client::CONFIG_FILE);
      const int port = scenario.delayed ? proxy.port() : apiPort;
      auto set = [&](const char* key, const std::string& value) {
        config.set(gt::core::String::fromUtf8(key), gt::core::String::fromUtf8(value));
      };
      set("server.api", "http://127.0.0.1:" + std::to_string(port) + "/user_api/");
      set("server.site", "http://127.0.0.1:" + std::to_string(port) + "/");
      set("server.download", "http://127.0.0.1:" + std::to_string(filesPort) + "/");
      set("user.name", "bench");
      set("user.pwd", QByteArray("bench-pw").toBase64().toStdString());
      set("user.auto_login", "true");
    }
    Figures figures;
    {
      QElapsedTimer clock;
      meter.reset();
      clock.start();
      MainWindow window(gt::core::String::fromUtf8(root + "/data"),
                        gt::core::String::fromUtf8(root + "/app"));
      figures.buildMs = clock.elapsed();
      StallMeter afterBuild;
      if (spinUntil([&] { return window.isVisible(); }, 60000)) {
        figures.loginMs = clock.elapsed();
        figures.loginGap = meter.largestGapMs();
        figures.loopGap = afterBuild.largestGapMs();
      }
      spin(500);

      meter.reset();
      auto* refresh = window.findChild<QAbstractButton*>(QStringLiteral("toolButtonRefreshAll"));
      if (scenario.stopped) {
        // The stop is timed by a thread of its own: the window thread may be the one stalled.
        std::atomic<bool> resumed{false};
        std::thread stopper([&server, &resumed]() {
          ::kill(server.pid(), SIGSTOP);
          std::this_thread::sleep_for(std::chrono::seconds(20));
          ::kill(server.pid(), SIGCONT);
          resumed = true;
        });
        // A refresh 5 s into the stop, when the window lets the click through.
        spin(5000);
        if (refresh) {
          clock.restart();
          refresh->click();
          figures.refreshMs = clock.elapsed();
        }
        // The window thread keeps turning until the service goes on; joining the stopper at
        // once would stall it here, not in the client.
        spinUntil([&] { return resumed.load(); }, 30000);
        stopper.join();
        spin(5000);
        figures.hallGap = meter.largestGapMs();
      } else {
        spin(hallSeconds * 1000);
        figures.hallGap = meter.largestGapMs();
        if (refresh) {
          meter.reset();
          clock.restart();
          refresh->click();
          figures.refreshMs = clock.elapsed();
          spin(2000);
          figures.refreshGap = meter.largestGapMs();
        }
      }
    }
    std::printf("%-22s %9lld %10lld %10lld %9lld %10lld %12lld %12lld\n", scenario.name,
                static_cast<long long>(figures.buildMs), static_cast<long long>(figures.loginMs),
                static_cast<long long>(figures.loginGap), static_cast<long long>(figures.loopGap),
                static_cast<long long>(figures.hallGap), static_cast<long long>(figures.refreshMs),
                static_cast<long long>(figures.refreshGap));
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  for (const std::string& box : boxes) std::printf("box: %s\n", box.c_str());
  std::printf("goal: no gap over 50 ms in any row\n");
  ::kill(server.pid(), SIGCONT);
  server.stop(SIGTERM, 5000);
  std::error_code ignored;
  fs::remove_all(serviceData, ignored);
  return 0;
}
