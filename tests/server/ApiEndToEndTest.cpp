// A room created through the web API of the real vantorel-server is reachable end to end: the
// host's vantorel-relay binds it with the key the API handed out, and a guest connection to the
// room's public port reaches the host's game through the tunnel of the same process. Also the
// program's account and file-list commands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/lang/Any.h"
#include "tests/server/ApiTestClient.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"

namespace e2e {
namespace {

using gt::core::Any;
using gt::core::Dictionary;

class ApiEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-api-e2e-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  void TearDown() override {
    if (m_hostStarted) {
      EXPECT_EQ(0, m_host.stop(SIGTERM, 15000)) << m_host.output();
    }
    if (m_serverStarted) {
      EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
    }
    m_game.stop();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::string m_dir;
  TcpGame m_game;
  Child m_server;
  Child m_host;
  bool m_serverStarted = false;
  bool m_hostStarted = false;
};

TEST_F(ApiEndToEndTest, CreatedRoomRelaysThroughItsPublicPort) {
  const std::string server = programPath("vantorel-server");
  const std::string adduser =
      "'" + server + "' adduser alice pw-alice Alice --data '" + m_dir + "' >/dev/null";
  ASSERT_EQ(std::system(adduser.c_str()), 0);

  const int apiPort = freeTcpPort();
  const int roomPort = freeTcpPort();
  ASSERT_TRUE(m_server.start(
      server, {"--address", "127.0.0.1", "--tunnel-port", "0", "--api-port",
               std::to_string(apiPort), "--files-port", "0", "--data", m_dir, "--room-ports",
               std::to_string(roomPort) + "-" + std::to_string(roomPort + 20)}));
  m_serverStarted = true;
  ASSERT_TRUE(m_server.waitForOutput("running", 10000)) << m_server.output();

  apitest::ApiClient api(apiPort);
  const std::string session = api.login("alice");
  ASSERT_FALSE(session.empty()) << m_server.output();
  const Dictionary<Any> created = api.call(session, {{"do", "create_room"},
                                                     {"game_version_id", "1"},
                                                     {"caption", "e2e"},
                                                     {"pwd", ""},
                                                     {"tunnel_server_id", "1"},
                                                     {"use_room_capacity_card", "false"}});
  ASSERT_EQ(apitest::ApiClient::code(created), 0) << m_server.output();
  const std::string roomId = std::to_string(created.get(u"room_id").toLongLong());
  const Dictionary<Any> reply = api.call(session, {{"do", "query_room"}, {"room_id", roomId}});
  ASSERT_EQ(apitest::ApiClient::code(reply), 0);
  const Dictionary<Any>& room = reply.find(u"room")->as<Dictionary<Any>>();
  const std::string key = room.get(u"tunnel_key").toString().toStdString();
  const int publicPort = room.get(u"tunnel_bind_port").toInt();
  const int controlPort = room.get(u"tunnel_connect_port").toInt();
  ASSERT_FALSE(key.empty());
  ASSERT_GE(publicPort, roomPort);
  ASSERT_GT(controlPort, 0);

  ASSERT_TRUE(m_game.start(&TcpGame::echo));
  ASSERT_TRUE(m_host.start(programPath("vantorel-relay"),
                           {"host", "--server", "127.0.0.1:" + std::to_string(controlPort), "--key",
                            key, "--target-port", std::to_string(m_game.port())}));
  m_hostStarted = true;
  ASSERT_TRUE(m_host.waitForOutput("> 在线", 20000)) << m_host.output() << m_server.output();

  // Two guests at once, each with its own bytes.
  int first = connectTcp(publicPort, 5000);
  int second = connectTcp(publicPort, 5000);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const std::string a = randomBytes(60000, 1);
  const std::string b = randomBytes(3000, 2);
  ASSERT_TRUE(sendAll(first, a.data(), a.size(), 10000));
  ASSERT_TRUE(sendAll(second, b.data(), b.size(), 10000));
  std::string gotA(a.size(), '\0'), gotB(b.size(), '\0');
  ASSERT_TRUE(recvExactly(second, &gotB[0], gotB.size(), 15000));
  ASSERT_TRUE(recvExactly(first, &gotA[0], gotA.size(), 15000));
  EXPECT_TRUE(gotA == a);
  EXPECT_TRUE(gotB == b);
  close(first);
  close(second);

  // Closing the room through the API closes its public port and ends the guest's road.
  ASSERT_EQ(
      apitest::ApiClient::code(api.call(session, {{"do", "remove_room"}, {"room_id", roomId}})), 0);
  EXPECT_TRUE(waitUntil(
      [&] {
        int fd = connectTcp(publicPort, 500);
        if (fd >= 0) close(fd);
        return fd < 0;
      },
      5000));
}

TEST_F(ApiEndToEndTest, AccountAndFileListCommands) {
  const std::string server = programPath("vantorel-server");
  const std::string data = " --data '" + m_dir + "/data'";
  ASSERT_EQ(
      std::system(("mkdir -p '" + m_dir + "/tree/sub' && echo hi > '" + m_dir + "/tree/sub/a.txt'")
                      .c_str()),
      0);
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  } cases[] = {
      {"new account", "adduser bob pw-bob-1" + data, 0},
      {"same name again", "adduser bob pw-bob-2" + data, 1},
      {"short password", "adduser carol 123" + data, 1},
      {"missing password", "adduser dave" + data, 2},
      {"too many words", "adduser erin pw-erin-1 Erin extra" + data, 2},
      {"file list", "make-index '" + m_dir + "/tree'", 0},
      {"file list of nothing", "make-index '" + m_dir + "/none'", 1},
      {"file list without folder", "make-index", 2},
  };
  for (const Case& c : cases) {
    const int raw = std::system(("'" + server + "' " + c.arguments + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.what;
  }
  std::ifstream index(m_dir + "/tree/index.json");
  const std::string text((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("sub/a.txt"), std::string::npos) << text;

  // The first password stays the account's.
  const int apiPort = freeTcpPort();
  ASSERT_TRUE(m_server.start(
      server, {"--address", "127.0.0.1", "--tunnel-port", "0", "--api-port",
               std::to_string(apiPort), "--files-port", "0", "--data", m_dir + "/data"}));
  m_serverStarted = true;
  ASSERT_TRUE(m_server.waitForOutput("running", 10000)) << m_server.output();
  apitest::ApiClient api(apiPort);
  auto login = [&](const char* pwd) {
    return apitest::ApiClient::code(
        api.call({{"do", "login"}, {"name", "bob"}, {"pwd", pwd}, {"version", "0.0.1"}}));
  };
  EXPECT_EQ(login("pw-bob-1"), 0);
  EXPECT_EQ(login("pw-bob-2"), 1);
}

}  // namespace
}  // namespace e2e
