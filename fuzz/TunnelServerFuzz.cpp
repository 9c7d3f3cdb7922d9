// Arbitrary bytes from a bound agent reach the tunnel server's control connection while a
// remote player is connected to the room: the server must neither crash nor grow without bound.
// Every occurrence of "$CID" in the input is replaced by the remote's channel id (four digits),
// so the input can address a live channel. The server runs in-process on loopback; the harness
// plays the agent and the remote with plain sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/lang/DictionaryCodec.h"
#include "net/socket/SocketEventSelector.h"
#include "server/tunnel/TcpRoom.h"
#include "server/tunnel/TunnelServer.h"

using namespace gt;

namespace {

struct World {
  net::SocketEventSelector selector{1000};
  server::TunnelServer* tunnel = nullptr;
  int roomPort = 0;

  World() {
    signal(SIGPIPE, SIG_IGN);
    server::TunnelOptions options;
    options.address = net::IpAddress(0x7f000001u);
    options.tunnelPort = 0;
    tunnel = new server::TunnelServer(options);
    core::String error;
    if (!tunnel->start(&selector, &error)) abort();
    // Port 0 lets the kernel pick the room's port.
    server::RoomConfig room;
    room.key = u"fuzz";
    room.port = 0;
    if (!tunnel->addRoom(room, &error)) abort();
    roomPort = static_cast<server::TcpRoom*>(tunnel->findRoom(u"fuzz"))->localAddress().port();
  }

  ~World() { delete tunnel; }

  void turn(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      selector.select(0);
      tunnel->update();
    }
  }
};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  return fd;
}

void drain(int fd) {
  char buffer[65536];
  while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
  }
}

// Sends what the socket takes now, turning the loop so the server keeps reading.
void feed(World& world, int fd, const std::string& bytes) {
  size_t pos = 0;
  for (int tries = 0; pos < bytes.size() && tries < 200; ++tries) {
    ssize_t n = send(fd, bytes.data() + pos, bytes.size() - pos, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) pos += static_cast<size_t>(n);
    world.turn(1);
    drain(fd);
  }
}

void resetAndClose(int fd) {
  linger off = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
  close(fd);
}

std::string frame(const core::Binary& payload) {
  uint32_t size = static_cast<uint32_t>(payload.length()) + 4;
  std::string bytes(reinterpret_cast<const char*>(&size), 4);
  bytes.append(payload.c_str(), static_cast<size_t>(payload.length()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  if (world->tunnel->lastCid() >= 9000) {
    // Fresh ids, so they keep fitting the four bytes of the placeholder.
    delete world;
    world = new World();
  }
  if (size > 262144) return 0;
  int agent = connectTo(world->tunnel->controlAddress().port());
  world->turn(3);
  core::Dictionary<core::Binary> bind;
  bind.set(u"do", core::Binary("bind"));
  bind.set(u"key", core::Binary("fuzz"));
  feed(*world, agent, frame(core::DictionaryCodec::encode(bind)));
  world->turn(3);

  int remote = -1;
  server::Room* bound = world->tunnel->findRoom(u"fuzz");
  if (bound && bound->session()) {
    remote = connectTo(world->roomPort);
  }
  world->turn(3);

  std::string input(reinterpret_cast<const char*>(data), size);
  // Same width as the placeholder, so the record lengths around it stay right.
  std::string cid = std::to_string(world->tunnel->lastCid());
  cid.insert(0, cid.size() < 4 ? 4 - cid.size() : 0, '0');
  for (size_t at = input.find("$CID"); at != std::string::npos; at = input.find("$CID", at)) {
    input.replace(at, 4, cid);
    at += cid.size();
  }
  feed(*world, agent, input);
  world->turn(5);
  if (remote >= 0) {
    drain(remote);
    resetAndClose(remote);
  }
  resetAndClose(agent);
  world->turn(5);
  return 0;
}
