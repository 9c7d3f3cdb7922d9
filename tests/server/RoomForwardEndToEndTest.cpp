// The two halves of a room meet as the desktop client joins them: the client's ApiClient creates
// a room on the real vantorel-server and reads it back with "query_room", and the forwarding
// engine's HostForward is set up with exactly the room's tunnel fields (domain, control port,
// key, protocol). A guest connection to the room's public port must then reach the host's game
// through the server's tunnel. A service whose room record the engine cannot use fails here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/lang/String.h"
#include "net/http/URL.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"
#include "webtask/api/ApiClient.h"
#include "webtask/forward/HostForward.h"

namespace e2e {
namespace {

using gt::core::String;

class RoomForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-room-forward-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  void TearDown() override {
    if (m_serverStarted) {
      EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
    }
    m_game.stop();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::string m_dir;
  TcpGame m_game;
  Child m_server;
  bool m_serverStarted = false;
};

TEST_F(RoomForwardTest, QueriedRoomDrivesTheHostForward) {
  const std::string data = m_dir + "/data";
  Child adduser;
  ASSERT_TRUE(adduser.start(programPath("vantorel-server"),
                            {"adduser", "alice", "pw-alice", "--data", data}));
  waitUntil([&] { return !adduser.isRunning(); }, 60000);
  ASSERT_EQ(adduser.stop(SIGKILL, 1000), 0) << adduser.output();

  const int apiPort = freeTcpPort();
  const int roomPort = freeTcpPort();
  ASSERT_TRUE(
      m_server.start(programPath("vantorel-server"),
                     {"--address", "127.0.0.1", "--tunnel-port", "0", "--api-port",
                      std::to_string(apiPort), "--files-port", "0", "--data", data, "--room-ports",
                      std::to_string(roomPort) + "-" + std::to_string(roomPort + 20)}));
  m_serverStarted = true;
  ASSERT_TRUE(m_server.waitForOutput("running", 10000)) << m_server.output();
  ASSERT_TRUE(m_game.start(&TcpGame::echo));

  webtask::ApiClient api(gt::net::URL(
      String::fromUtf8(("http://127.0.0.1:" + std::to_string(apiPort) + "/user_api/").c_str())));
  ASSERT_TRUE(api.login(u"alice", u"pw-alice", nullptr, nullptr))
      << api.errorMessage().toStdString();

  // Every tunnel server of the catalogue that takes rooms on this service.
  const long long servers[] = {1, 2};
  for (long long server : servers) {
    SCOPED_TRACE("tunnel server " + std::to_string(server));
    long long roomId = -1;
    ASSERT_TRUE(api.createRoom(1, u"forward", u"", server, false, &roomId))
        << api.errorMessage().toStdString();
    webtask::Room room;
    ASSERT_TRUE(api.queryRoom(roomId, &room)) << api.errorMessage().toStdString();
    EXPECT_EQ(room.tunnel_protocol.toStdString(), "TCP");

    {
      // As the room page does: the game's port first, then the room's tunnel.
      webtask::HostForward host;
      ASSERT_TRUE(host.open(m_game.port()));
      host.setServer(room.tunnel_domain + u":" + String::valueOf(room.tunnel_connect_port),
                     room.tunnel_key, room.tunnel_protocol);
      ASSERT_TRUE(
          m_server.waitForOutput("room " + room.tunnel_key.toStdString() + ": bound by", 20000))
          << m_server.output();

      int fd = connectTcp(room.tunnel_bind_port, 5000);
      ASSERT_GE(fd, 0);
      const std::string bytes = randomBytes(100000, static_cast<unsigned>(server));
      std::string back(bytes.size(), '\0');
      EXPECT_TRUE(sendAll(fd, bytes.data(), bytes.size(), 10000));
      EXPECT_TRUE(recvExactly(fd, &back[0], back.size(), 15000));
      EXPECT_TRUE(back == bytes);
      close(fd);
    }
    EXPECT_TRUE(api.removeRoom(roomId)) << api.errorMessage().toStdString();
  }
}

}  // namespace
}  // namespace e2e
