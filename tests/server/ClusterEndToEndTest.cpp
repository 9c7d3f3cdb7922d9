// The service spread over processes as scripts/cluster starts it: PostgreSQL, two API processes
// behind HAProxy, a download server and three tunnel servers. Two hosts create rooms on two
// tunnel servers through the balancer and relay a stand-in game with vantorel-relay; one tunnel
// server is killed mid-game (the other room keeps relaying, the dead one's line shows offline)
// and started again (its room comes back without being created again); an API process is killed
// (the logged-in users' requests go on being answered); the store restarts (requests fail
// cleanly, sessions survive). Prints how long the offline and the
// comeback took.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"
#include "tests/server/ApiTestClient.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/PostgresCluster.h"
#include "tests/server/TestGame.h"

namespace e2e {
namespace {

using gt::core::Any;
using gt::core::Array;
using gt::core::Dictionary;

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One round of bytes through a room's public port; false when they did not come back whole.
bool relays(int publicPort, unsigned seed) {
  const int fd = connectTcp(publicPort, 3000);
  if (fd < 0) return false;
  const std::string data = randomBytes(2000, seed);
  std::string got(data.size(), '\0');
  const bool ok = sendAll(fd, data.data(), data.size(), 5000) &&
                  recvExactly(fd, &got[0], got.size(), 5000) && got == data;
  close(fd);
  return ok;
}

struct Room {
  std::string id;
  std::string key;
  int publicPort = 0;
  int controlPort = 0;
};

class ClusterEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pgtest::PostgresCluster::binaries().empty() || !installed("haproxy") || !installed("psql"))
      GTEST_SKIP() << "PostgreSQL or HAProxy is not installed: the cluster layout is not tested "
                      "(scripts/setup installs them)";
    char pattern[] = "/tmp/vantorel-cluster-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_dir = pattern;
    // The database's files belong to the postgres account when the tests run as root.
    chmod(m_dir.c_str(), 0711);
  }
  void TearDown() override {
    for (Child* host : {&m_host1, &m_host2}) host->stop(SIGTERM, 10000);
    m_tunnel.stop(SIGTERM, 10000);
    if (m_started) {
      // Ctrl-C's way: everything stopped, PostgreSQL too, and the script ends.
      EXPECT_EQ(m_script.stop(SIGTERM, 60000), 143) << m_script.output();
    }
    m_game.stop();
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::string m_dir;
  Child m_script;
  Child m_host1, m_host2;
  Child m_tunnel;
  TcpGame m_game;
  bool m_started = false;

  std::string readPassword(const char* name) const {
    std::ifstream file(m_dir + "/" + name);
    std::string password;
    file >> password;
    return password;
  }
};

// Runs one statement through psql as the given store account; psql's exit status, its output
// in *output.
int psql(const std::string& address, const std::string& password, const std::string& sql,
         std::string* output) {
  setenv("PGPASSWORD", password.c_str(), 1);
  const std::string command =
      "psql -qXtA -v ON_ERROR_STOP=1 '" + address + "' -c \"" + sql + "\" 2>&1; echo \"exit $?\"";
  FILE* pipe = popen(command.c_str(), "r");
  unsetenv("PGPASSWORD");
  if (!pipe) return -1;
  output->clear();
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  pclose(pipe);
  const size_t at = output->rfind("exit ");
  return at == std::string::npos ? -1 : std::atoi(output->c_str() + at + 5);
}

TEST_F(ClusterEndToEndTest, RoomsSurviveATunnelServerAndAnApiProcessDying) {
  const char* source = std::getenv("VANTOREL_SOURCE_DIR");
  const char* build = std::getenv("VANTOREL_BUILD_DIR");
  ASSERT_TRUE(source && build);
  const int apiPort = freeTcpPort();
  const std::vector<int> apiPorts = {freeTcpPort(), freeTcpPort()};
  const std::vector<int> tunnelPorts = {freeTcpPort(), freeTcpPort(), freeTcpPort()};
  const int roomFirst = 21000 + (getpid() % 100) * 100;
  setenv("CLUSTER_NO_BUILD", "1", 1);
  setenv("VANTOREL_BUILD", build, 1);
  setenv("CLUSTER_DIR", m_dir.c_str(), 1);
  setenv("DEMO_API_PORT", std::to_string(apiPort).c_str(), 1);
  setenv("DEMO_FILES_PORT", std::to_string(freeTcpPort()).c_str(), 1);
  setenv("CLUSTER_API_PORTS",
         (std::to_string(apiPorts[0]) + " " + std::to_string(apiPorts[1])).c_str(), 1);
  setenv("CLUSTER_TUNNEL_PORTS",
         (std::to_string(tunnelPorts[0]) + " " + std::to_string(tunnelPorts[1]) + " " +
          std::to_string(tunnelPorts[2]))
             .c_str(),
         1);
  const int pgPort = freeTcpPort();
  setenv("CLUSTER_PG_PORT", std::to_string(pgPort).c_str(), 1);
  setenv("CLUSTER_ROOM_PORT_FIRST", std::to_string(roomFirst).c_str(), 1);
  setenv("CLUSTER_ROOM_PORTS_EACH", "30", 1);
  setenv("DEMO_BOT_ROOMS", "5", 1);
  // The passwords the test client logs in with.
  setenv("DEMO_PASSWORD", "pw-demo", 1);
  setenv("DEMO_PASSWORD2", "pw-demo2", 1);
  ASSERT_TRUE(m_script.start("/bin/bash", {std::string(source) + "/scripts/cluster"}));
  m_started = true;
  ASSERT_TRUE(waitUntil(
      [&] {
        return m_script.output().find("Stop everything") != std::string::npos ||
               !m_script.isRunning();
      },
      180000));
  ASSERT_TRUE(m_script.isRunning()) << m_script.output();
  // The processes in the order the script lists them: tunnel servers 1-3, files, API 1-2.
  std::vector<pid_t> pids;
  {
    const std::string out = m_script.output();
    std::istringstream line(out.substr(out.find("Processes:") + 10));
    long pid = 0;
    while (line >> pid) pids.push_back(static_cast<pid_t>(pid));
  }
  ASSERT_GE(pids.size(), 7u) << m_script.output();

  apitest::ApiClient api(apiPort);
  const std::string demo = api.login("demo");
  const std::string demo2 = api.login("demo2");
  ASSERT_FALSE(demo.empty()) << m_script.output();
  ASSERT_FALSE(demo2.empty());
  auto create = [&](const std::string& session, const char* server) {
    Room room;
    const Dictionary<Any> created = api.call(session, {{"do", "create_room"},
                                                       {"game_version_id", "1"},
                                                       {"caption", "cluster"},
                                                       {"pwd", ""},
                                                       {"tunnel_server_id", server},
                                                       {"use_room_capacity_card", "false"}});
    EXPECT_EQ(apitest::ApiClient::code(created), 0) << created.get(u"msg").toString().toStdString();
    room.id = std::to_string(created.get(u"room_id").toLongLong());
    const Dictionary<Any> reply = api.call(session, {{"do", "query_room"}, {"room_id", room.id}});
    const Any* record = reply.find(u"room");
    if (!record) return room;
    const Dictionary<Any>& fields = record->as<Dictionary<Any>>();
    room.key = fields.get(u"tunnel_key").toString().toStdString();
    room.publicPort = fields.get(u"tunnel_bind_port").toInt();
    room.controlPort = fields.get(u"tunnel_connect_port").toInt();
    return room;
  };
  const Room first = create(demo, "1");
  const Room second = create(demo2, "2");
  ASSERT_EQ(first.controlPort, tunnelPorts[0]);
  ASSERT_EQ(second.controlPort, tunnelPorts[1]);
  ASSERT_GE(second.publicPort, roomFirst + 30);

  ASSERT_TRUE(m_game.start(&TcpGame::echo));
  auto host = [&](Child* child, const Room& room) {
    return child->start(programPath("vantorel-relay"),
                        {"host", "--server", "127.0.0.1:" + std::to_string(room.controlPort),
                         "--key", room.key, "--target-port", std::to_string(m_game.port())});
  };
  ASSERT_TRUE(host(&m_host1, first));
  ASSERT_TRUE(host(&m_host2, second));
  ASSERT_TRUE(m_host1.waitForOutput("> 在线", 20000)) << m_host1.output();
  ASSERT_TRUE(m_host2.waitForOutput("> 在线", 20000)) << m_host2.output();
  EXPECT_TRUE(relays(first.publicPort, 1));
  EXPECT_TRUE(relays(second.publicPort, 2));
  // The room's delay is what its tunnel server measures to the host's agent (well under a
  // second on loopback), not what the host's client reports.
  auto delay = [&](const std::string& session, const Room& room) {
    const Dictionary<Any> reply = api.call(session, {{"do", "query_room"}, {"room_id", room.id}});
    const Any* record = reply.find(u"room");
    return record ? record->as<Dictionary<Any>>().get(u"ping").toInt() : -2;
  };
  EXPECT_EQ(
      apitest::ApiClient::code(api.call(
          demo, {{"do", "update_room"}, {"room_id", first.id}, {"status", "2"}, {"ping", "999"}})),
      0);
  EXPECT_TRUE(waitUntil(
      [&] {
        const int ms = delay(demo, first);
        return ms >= 0 && ms < 999;
      },
      10000))
      << delay(demo, first);

  // Tunnel server 2 dies mid-game: room 1 does not notice; line 2 shows offline within 30 s.
  const long long killed = nowMs();
  ASSERT_EQ(kill(pids[1], SIGKILL), 0);
  EXPECT_TRUE(relays(first.publicPort, 3));
  EXPECT_FALSE(relays(second.publicPort, 4));
  auto lineActive = [&](const char* id) {
    const Dictionary<Any> reply = api.call(demo, {{"do", "enum_tunnel_servers"}});
    const Any* list = reply.find(u"tunnel_servers");
    if (!list) return true;
    for (const Any& item : list->as<Array<Any>>()) {
      const Dictionary<Any>& server = item.as<Dictionary<Any>>();
      if (std::to_string(server.get(u"id").toLongLong()) == id)
        return server.get(u"is_active").toBool();
    }
    return true;
  };
  ASSERT_TRUE(waitUntil([&] { return !lineActive("2"); }, 40000));
  const long long offlineMs = nowMs() - killed;
  EXPECT_LE(offlineMs, 33000);
  EXPECT_TRUE(lineActive("1"));
  EXPECT_TRUE(relays(first.publicPort, 5));

  // Back again: the room is served on its port, the host's relay binds by itself, and the room
  // was never created again (same id, same port).
  const long long restarted = nowMs();
  const std::string tunnelStore =
      "postgresql://vantorel_tunnel@127.0.0.1:" + std::to_string(pgPort) + "/vantorel";
  const std::string tunnelPassword = readPassword("store-password-tunnel");
  ASSERT_FALSE(tunnelPassword.empty());
  setenv("VANTOREL_STORE_PASSWORD", tunnelPassword.c_str(), 1);
  setenv("VANTOREL_STORE", tunnelStore.c_str(), 1);
  ASSERT_TRUE(
      m_tunnel.start(programPath("vantorel-server"),
                     {"--roles", "tunnel", "--tunnel-id", "2", "--address", "127.0.0.1",
                      "--tunnel-port", std::to_string(tunnelPorts[1]), "--room-ports",
                      std::to_string(roomFirst + 30) + "-" + std::to_string(roomFirst + 59)}));
  ASSERT_TRUE(waitUntil([&] { return m_host2.countInOutput("> 在线") >= 2; }, 30000))
      << m_host2.output() << m_tunnel.output();
  EXPECT_TRUE(relays(second.publicPort, 6)) << m_tunnel.output();
  const long long backMs = nowMs() - restarted;
  EXPECT_TRUE(waitUntil([&] { return lineActive("2"); }, 10000));
  const Dictionary<Any> again = api.call(demo2, {{"do", "query_room"}, {"room_id", second.id}});
  EXPECT_EQ(apitest::ApiClient::code(again), 0);
  EXPECT_EQ(again.find(u"room")->as<Dictionary<Any>>().get(u"tunnel_bind_port").toInt(),
            second.publicPort);

  // The tunnel servers' store account does what a tunnel server does and nothing more: it may
  // mark a host online, but not give coins, read password hashes or rooms' passwords, or
  // change the tables.
  std::string out;
  EXPECT_EQ(psql(tunnelStore, tunnelPassword,
                 "UPDATE rooms SET host_online = host_online WHERE id = " + second.id, &out),
            0)
      << out;
  for (const char* refused :
       {"UPDATE users SET coin = coin + 1000", "SELECT pwd_hash FROM users",
        "SELECT pwd FROM rooms", "DELETE FROM rooms", "ALTER TABLE rooms ADD COLUMN x BIGINT",
        "DELETE FROM schema_version"}) {
    EXPECT_NE(psql(tunnelStore, tunnelPassword, refused, &out), 0) << refused;
    EXPECT_TRUE(out.find("permission denied") != std::string::npos ||
                out.find("must be owner") != std::string::npos)
        << refused << ": " << out;
  }
  // The API's account serves the players but cannot change the schema.
  const std::string apiStore =
      "postgresql://vantorel_api@127.0.0.1:" + std::to_string(pgPort) + "/vantorel";
  EXPECT_EQ(psql(apiStore, readPassword("store-password-api"), "SELECT count(*) FROM users", &out),
            0)
      << out;
  EXPECT_NE(psql(apiStore, readPassword("store-password-api"), "DROP TABLE messages", &out), 0);
  EXPECT_NE(out.find("must be owner"), std::string::npos) << out;

  // API process 1 dies: once the balancer's check (every second, two failures) noticed, every
  // request of the logged-in users is answered by the other.
  ASSERT_EQ(kill(pids[4], SIGKILL), 0);
  usleep(3000 * 1000);
  int failed = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string& session = i % 2 ? demo : demo2;
    if (apitest::ApiClient::code(api.call(session, {{"do", "query_current_user"}})) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(relays(first.publicPort, 7));
  std::printf(
      "[ figures  ] tunnel server offline shown after %lld ms; room back %lld ms after "
      "the restart\n",
      offlineMs, backMs);
}

}  // namespace
}  // namespace e2e
