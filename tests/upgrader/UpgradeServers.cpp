/*
 * Sets up the upgrader tests: a temporary directory with file helpers, an index builder, and three
 * loopback HTTP servers. FilesServer runs the project's FileServer on its own thread. PythonServer
 * starts python3's http.server as a child process and takes its port from the line it prints at
 * start. SilentServer accepts connections and never reads or answers. Each constructor returns
 * only once its port is known, and a PythonServer also waits until it accepts a connection; each
 * destructor stops the thread or kills the child it started.
 */
#include "tests/upgrader/UpgradeServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "net/socket/SocketEventSelector.h"
#include "server/files/FileServer.h"

namespace upgradetest {

using gt::core::String;

// mkdtemp fills in the XXXXXX of the pattern in place, so pattern then holds the created path; a
// failure throws.
TempDir::TempDir() {
  char pattern[] = "/tmp/vantorel-upgrade-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  m_path = pattern;
}

TempDir::~TempDir() {
  // The whole tree goes, with any files written into it.
  std::system(("rm -rf '" + m_path + "'").c_str());
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  const std::string full = m_path + "/" + relative;
  // Parent folders are made through the shell first, so a relative path like "a/b/c.txt" can be
  // written into a fresh directory; trunc replaces an existing file.
  std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
  std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
}

std::string TempDir::read(const std::string& relative) const {
  // A missing file gives an empty string, not an error.
  std::ifstream in(m_path + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& relative) const {
  return access((m_path + "/" + relative).c_str(), F_OK) == 0;
}

void makeIndex(const std::string& root) {
  String error;
  // The FileServer's own error text becomes the exception message.
  if (!gt::server::FileServer::makeIndex(String::fromUtf8(root), &error))
    throw std::runtime_error(error.toStdString());
}

FilesServer::FilesServer(const std::string& root) : m_root(root) {
  // The selector and server are built on the thread, so they live and die with it. Port 0 lets the
  // system choose; a failed start stores -1 so the constructor stops waiting.
  m_thread = std::thread([this] {
    gt::net::SocketEventSelector selector(100);
    gt::server::FilesOptions options;
    options.address = gt::net::IpAddress(u"127.0.0.1");
    options.port = 0;
    options.root = String::fromUtf8(m_root);
    gt::server::FileServer server(options);
    String error;
    m_port = server.start(&selector, &error) ? server.address().port() : -1;
    while (!m_stop) {
      selector.select(20);
      server.update();
    }
  });
  // Polls up to 500 × 10 ms, about 5 s, while the thread has not yet set m_port; a port still at 0
  // or at -1 throws.
  for (int i = 0; i < 500 && m_port == 0; ++i) usleep(10000);
  if (m_port <= 0) throw std::runtime_error("files server did not start");
}

FilesServer::~FilesServer() {
  // The loop sees the flag after each 20 ms select, so the join waits about one turn.
  m_stop = true;
  m_thread.join();
}

std::string FilesServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

PythonServer::PythonServer(const std::string& root) {
  int out[2];
  // O_CLOEXEC keeps the pipe out of the python process; the dup2 copy onto fd 1 drops the flag, so
  // only stdout reaches it.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  m_pid = fork();
  if (m_pid == 0) {
    // Only the start line is read; the request log goes to stderr, which must not be a pipe that
    // nobody reads any more.
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // Port 0 makes http.server choose a free port and print it on its start line.
    execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
           "--directory", root.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails; the parent then reads end of file and throws.
    _exit(127);
  }
  close(out[1]);
  // "Serving HTTP on 127.0.0.1 port 40919 (http://127.0.0.1:40919/) ..."
  std::string text;
  char buf[256];
  // Up to 100 polls of 100 ms, about 10 s, stopping at the end of the start line or at end of
  // file.
  for (int waited = 0; waited < 100 && text.find(") ...") == std::string::npos; ++waited) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, n);
  }
  // The read end stays open for the server's life: a write to a pipe nobody holds would end it.
  m_output = out[0];
  const size_t at = text.find(" port ");
  // For the line shown above, " port " is followed by "40919 (", and atoi reads 40919.
  if (at != std::string::npos) m_port = std::atoi(text.c_str() + at + 6);
  if (m_port <= 0) throw std::runtime_error("python http.server did not start: " + text);
  // Ready only once a connection is accepted.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return;
    usleep(50000);
  }
  throw std::runtime_error("python http.server does not accept connections");
}

PythonServer::~PythonServer() {
  if (m_output >= 0) close(m_output);
  if (m_pid > 0) {
    // SIGKILL cannot be ignored; waitpid then reaps the child.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string PythonServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

SilentServer::SilentServer() {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 on loopback lets the system choose; getsockname below reads the chosen port
  // back.
  bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(m_listener, 8);
  socklen_t len = sizeof addr;
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] {
    // Accepted sockets stay open, so a client's connection succeeds but no reply ever comes; they
    // are closed only when the server stops.
    std::vector<int> held;
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      // The 20 ms poll bounds how long the loop takes to see m_stop.
      if (poll(&p, 1, 20) > 0) {
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) held.push_back(fd);
      }
    }
    for (int fd : held) close(fd);
  });
}

SilentServer::~SilentServer() {
  m_stop = true;
  m_thread.join();
  // The listener is closed only after the join, because the thread polls it until then.
  close(m_listener);
}

}  // namespace upgradetest
