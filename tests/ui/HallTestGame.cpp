// Stands in for the game in the hall and room tests. Started from a version's launch template,
// it opens its world to the LAN when the test asks through "command.txt" in its working
// directory ("SEQ open", "SEQ close", "SEQ exit"): a dual-stack listener on an ephemeral port,
// as the game's, that echoes every byte of every connection back. It answers "SEQ PORT" (or
// "SEQ -1") in "port.txt" and ends by itself after three minutes, so a failed test leaves
// nothing behind.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void writeAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
  }
  std::rename(tmp.c_str(), path.c_str());
}

int openListener() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int off = 0;
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int boundPort(int fd) {
  sockaddr_in6 address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin6_port);
}

}  // namespace

int main() {
  int listener = -1;
  std::vector<int> peers;
  std::string lastSeq;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("command.txt");
    std::string seq, command;
    if (in >> seq >> command && seq != lastSeq) {
      lastSeq = seq;
      if (listener >= 0) close(listener);
      listener = command == "open" ? openListener() : -1;
      std::ostringstream reply;
      reply << seq << " " << (listener >= 0 ? boundPort(listener) : -1) << "\n";
      writeAtomically("port.txt", reply.str());
      if (command == "exit") return 0;
    }
    std::vector<pollfd> fds;
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (int peer : peers) fds.push_back({peer, POLLIN, 0});
    poll(fds.data(), fds.size(), 20);
    for (const pollfd& entry : fds) {
      if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (entry.fd == listener) {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer >= 0) peers.push_back(peer);
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(entry.fd, buffer, sizeof buffer);
      if (n > 0) {
        ssize_t sent = 0;
        while (sent < n) {
          const ssize_t m = send(entry.fd, buffer + sent, n - sent, MSG_NOSIGNAL);
          if (m <= 0) break;
          sent += m;
        }
      } else {
        close(entry.fd);
        for (size_t i = 0; i < peers.size(); ++i) {
          if (peers[i] == entry.fd) {
            peers.erase(peers.begin() + i);
            break;
          }
        }
      }
    }
  }
  return 0;
}
