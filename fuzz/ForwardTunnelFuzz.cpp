// Arbitrary bytes from the tunnel server reach the agent's TCP side: a TcpTunnelChannel joined to
// its channel manager by the task's handlers, with a real local game listener. Whatever arrives,
// the agent must not crash, hang or grow without bound.
//
// Input: the first byte chooses the form of the rest. Even: the raw byte stream the server writes.
// Odd: records of a 16-bit little-endian length and a payload, each sent as one well-formed frame
// with a few turns of the agent's loop between frames, so that local connects can complete.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/channel/SizeHeaderTcpSocketChannel.h"
#include "net/socket/SocketEventSelector.h"
#include "webtask/forward/TcpForwardChannelManager.h"
#include "webtask/forward/TcpTunnelChannel.h"
#include "webtask/task/AccessControlService.h"
#include "webtask/task/TcpForwardTask.h"

namespace {

// Exposes the connection's descriptor so the driver can tell when everything was read.
class FuzzTunnel : public webtask::TcpTunnelChannel {
 public:
  using TcpTunnelChannel::TcpTunnelChannel;
  int handle() const {
    gt::net::SizeHeaderTcpSocketChannel* channel = connection();
    return channel && channel->isValid() ? channel->socket().handle() : -1;
  }
};

int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 256) != 0) {
    __builtin_trap();
  }
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

struct Listeners {
  Listeners() {
    server = listenLoopback(&serverPort);
    game = listenLoopback(&gamePort);
  }
  int server;
  int serverPort;
  int game;
  int gamePort;
};

Listeners& listeners() {
  static Listeners* instance = new Listeners();
  return *instance;
}

void writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) return;  // the agent reset the connection, or it is full: the rest is dropped
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

// One turn: the agent's loop, the server reading what the agent sent, the game accepting.
void turn(FuzzTunnel& tunnel, webtask::TcpForwardChannelManager& manager, int server,
          std::vector<int>& games) {
  tunnel.selector()->select(0);
  manager.update();
  char sink[65536];
  while (::recv(server, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
  }
  int accepted;
  while ((accepted = ::accept4(listeners().game, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >=
         0) {
    games.push_back(accepted);
    // The game says something, so the relay toward the server has data when it is granted.
    ::send(accepted, "game", 4, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

// Turns the loop until the agent has read everything the server wrote (bounded).
void drain(FuzzTunnel& tunnel, webtask::TcpForwardChannelManager& manager, int server,
           std::vector<int>& games) {
  int lastUnsent = -1;
  for (int i = 0; i < 200; ++i) {
    turn(tunnel, manager, server, games);
    int unsent = 0;
    int unread = 0;
    ioctl(server, TIOCOUTQ, &unsent);
    const int handle = tunnel.handle();
    if (handle >= 0) ioctl(handle, FIONREAD, &unread);
    // Done once the agent read everything and the server's queue does not move any more (it
    // stays when the agent reset the connection).
    if (handle < 0 || (unread == 0 && (unsent == 0 || unsent == lastUnsent))) {
      turn(tunnel, manager, server, games);
      return;
    }
    lastUnsent = unsent;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Listeners& l = listeners();
  std::vector<int> games;
  {
    FuzzTunnel tunnel(u"127.0.0.1:" + gt::core::String::valueOf(l.serverPort));
    int server = ::accept4(l.server, nullptr, nullptr, SOCK_CLOEXEC);
    if (!tunnel.isOpen() || server < 0) {
      if (server >= 0) ::close(server);
      return 0;
    }
    webtask::AccessControlService acs;
    if (data[0] & 2) {
      // Refuse one address, so both answers of the connect handler are reached.
      webtask::AccessControlSettings settings;
      settings.blacklistEnabled = true;
      settings.blacklist.append(static_cast<int>(0xCB007107u));  // 203.0.113.7
      acs.set(settings);
    }
    webtask::TcpForwardChannelManager manager(tunnel.selector(), &tunnel);
    webtask::TcpForwardTask::installHandlers(
        &tunnel, &manager, &acs, u"FUZZ",
        (data[0] & 4) ? u"loopback:" + gt::core::String::valueOf(l.gamePort)
                      : u"127.0.0.1:" + gt::core::String::valueOf(l.gamePort));
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    if ((data[0] & 1) == 0) {
      writeAll(server, rest, left);
      drain(tunnel, manager, server, games);
    } else {
      while (left >= 2) {
        size_t length = static_cast<size_t>(rest[0]) | (static_cast<size_t>(rest[1]) << 8);
        rest += 2;
        left -= 2;
        if (length > left) length = left;
        const uint32_t frameSize = static_cast<uint32_t>(length) + 4;
        uint8_t header[4];
        std::memcpy(header, &frameSize, 4);
        writeAll(server, header, 4);
        writeAll(server, rest, length);
        rest += length;
        left -= length;
        drain(tunnel, manager, server, games);
        turn(tunnel, manager, server, games);
      }
    }
    ::shutdown(server, SHUT_RDWR);
    drain(tunnel, manager, server, games);
    ::close(server);
  }
  for (int fd : games) ::close(fd);
  return 0;
}
