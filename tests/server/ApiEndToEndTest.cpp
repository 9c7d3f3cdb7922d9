// A room created through the web API of the real vantorel-server is reachable end to end: the
// host's vantorel-relay binds it with the key the API handed out, and a guest connection to the
// room's public port reaches the host's game through the tunnel of the same process. Also the
// program's account and file-list commands, and the operator's commands beside a running server.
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
using gt::core::Array;
using gt::core::Dictionary;

// Runs vantorel-server with args to its end (bounded); its status, output in *output.
int runCommand(const std::vector<std::string>& args, std::string* output) {
  Child child;
  if (!child.start(programPath("vantorel-server"), args)) return -1;
  // Gives the command up to 60000 to exit by itself; stop then returns its exit status, and
  // SIGKILL only matters if it overran.
  waitUntil([&] { return !child.isRunning(); }, 60000);
  const int status = child.stop(SIGKILL, 1000);
  *output = child.output();
  return status;
}

class ApiEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates that folder.
    char pattern[] = "/tmp/vantorel-api-e2e-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  void TearDown() override {
    // The relay host is stopped before the server. Each must exit with status 0 on SIGTERM, and
    // the flags keep processes that never started out of the check.
    if (m_hostStarted) {
      EXPECT_EQ(0, m_host.stop(SIGTERM, 15000)) << m_host.output();
    }
    if (m_serverStarted) {
      EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
    }
    m_game.stop();
    // The data folder and everything the server wrote there are removed with the shell.
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  // Starts the real server on the data folder dir with free ports; false when it did not come up.
  bool startServer(const std::string& dir, const std::vector<std::string>& extra = {}) {
    // A fresh free port for the API on each call, so a restarted server gets a new one; the tunnel
    // and files ports are passed as 0.
    m_apiPort = freeTcpPort();
    std::vector<std::string> args = {
        "--address",    "127.0.0.1", "--tunnel-port", "0", "--api-port", std::to_string(m_apiPort),
        "--files-port", "0",         "--data",        dir};
    // Extra options go after the base ones, so callers can add things like --room-ports or
    // --room-timeout.
    args.insert(args.end(), extra.begin(), extra.end());
    if (!m_server.start(programPath("vantorel-server"), args)) return false;
    m_serverStarted = true;
    // "running" in the output is the sign that the server is up; the caller learns of startup
    // failure only through this result.
    return m_server.waitForOutput("running", 10000);
  }

  std::string m_dir;
  int m_apiPort = 0;
  TcpGame m_game;
  Child m_server;
  Child m_host;
  // Set only after a successful start, so TearDown expects a clean exit only from processes that
  // exist.
  bool m_serverStarted = false;
  bool m_hostStarted = false;
};

TEST_F(ApiEndToEndTest, CreatedRoomRelaysThroughItsPublicPort) {
  const std::string server = programPath("vantorel-server");
  const std::string adduser =
      "'" + server + "' adduser alice pw-alice Alice --data '" + m_dir + "' >/dev/null";
  // The account is created by a separate run of the program on the same data folder before the
  // server starts.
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
  // Code 0 is the API's success.
  ASSERT_EQ(apitest::ApiClient::code(created), 0) << m_server.output();
  const std::string roomId = std::to_string(created.get(u"room_id").toLongLong());
  const Dictionary<Any> reply = api.call(session, {{"do", "query_room"}, {"room_id", roomId}});
  ASSERT_EQ(apitest::ApiClient::code(reply), 0);
  // The room record carries the relay key, the public port that guests connect to
  // (tunnel_bind_port) and the port the host relay connects to (tunnel_connect_port).
  const Dictionary<Any>& room = reply.find(u"room")->as<Dictionary<Any>>();
  const std::string key = room.get(u"tunnel_key").toString().toStdString();
  const int publicPort = room.get(u"tunnel_bind_port").toInt();
  const int controlPort = room.get(u"tunnel_connect_port").toInt();
  ASSERT_FALSE(key.empty());
  // The public port comes from the range given with --room-ports.
  ASSERT_GE(publicPort, roomPort);
  ASSERT_GT(controlPort, 0);

  ASSERT_TRUE(m_game.start(&TcpGame::echo));
  ASSERT_TRUE(m_host.start(programPath("vantorel-relay"),
                           {"host", "--server", "127.0.0.1:" + std::to_string(controlPort), "--key",
                            key, "--target-port", std::to_string(m_game.port())}));
  m_hostStarted = true;
  // Waits until the relay prints its marker line; both outputs are printed on failure.
  ASSERT_TRUE(m_host.waitForOutput("> 在线", 20000)) << m_host.output() << m_server.output();

  // Two guests at once, each with its own bytes.
  int first = connectTcp(publicPort, 5000);
  int second = connectTcp(publicPort, 5000);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Different sizes and arguments make the two payloads differ, so crossed streams would fail the
  // comparison.
  const std::string a = randomBytes(60000, 1);
  const std::string b = randomBytes(3000, 2);
  ASSERT_TRUE(sendAll(first, a.data(), a.size(), 10000));
  ASSERT_TRUE(sendAll(second, b.data(), b.size(), 10000));
  std::string gotA(a.size(), '\0'), gotB(b.size(), '\0');
  // The smaller echo is read first; it must not be held up behind the 60000 bytes of the other
  // connection.
  ASSERT_TRUE(recvExactly(second, &gotB[0], gotB.size(), 15000));
  ASSERT_TRUE(recvExactly(first, &gotA[0], gotA.size(), 15000));
  EXPECT_TRUE(gotA == a);
  EXPECT_TRUE(gotB == b);
  close(first);
  close(second);

  // Closing the room through the API closes its public port and ends the guest's road.
  ASSERT_EQ(
      apitest::ApiClient::code(api.call(session, {{"do", "remove_room"}, {"room_id", roomId}})), 0);
  // Retries a 500-long connect until it is refused, so the check allows the port up to 5000 to
  // close after remove_room.
  EXPECT_TRUE(waitUntil(
      [&] {
        int fd = connectTcp(publicPort, 500);
        if (fd >= 0) close(fd);
        return fd < 0;
      },
      5000));
}

// One connection pipelines 150 logins for unknown names: the relayed room and another user's
// requests go on being answered while the password checks run.
TEST_F(ApiEndToEndTest, LoginFloodLeavesTheRoomAndOtherUsersServed) {
  const std::string server = programPath("vantorel-server");
  const std::string adduser =
      "'" + server + "' adduser alice pw-alice Alice --data '" + m_dir + "' >/dev/null";
  ASSERT_EQ(std::system(adduser.c_str()), 0);
  // Only the first port of the range is checked free.
  const int roomPort = freeTcpPort();
  ASSERT_TRUE(startServer(
      m_dir, {"--room-ports", std::to_string(roomPort) + "-" + std::to_string(roomPort + 20)}))
      << m_server.output();
  apitest::ApiClient api(m_apiPort);
  const std::string session = api.login("alice");
  ASSERT_FALSE(session.empty()) << m_server.output();
  const Dictionary<Any> created = api.call(session, {{"do", "create_room"},
                                                     {"game_version_id", "1"},
                                                     {"caption", "flood"},
                                                     {"pwd", ""},
                                                     {"tunnel_server_id", "1"},
                                                     {"use_room_capacity_card", "false"}});
  ASSERT_EQ(apitest::ApiClient::code(created), 0) << m_server.output();
  const Dictionary<Any> reply = api.call(
      session,
      {{"do", "query_room"}, {"room_id", std::to_string(created.get(u"room_id").toLongLong())}});
  ASSERT_EQ(apitest::ApiClient::code(reply), 0);
  const Dictionary<Any>& room = reply.find(u"room")->as<Dictionary<Any>>();
  const int publicPort = room.get(u"tunnel_bind_port").toInt();
  ASSERT_TRUE(m_game.start(&TcpGame::echo));
  ASSERT_TRUE(m_host.start(
      programPath("vantorel-relay"),
      {"host", "--server", "127.0.0.1:" + std::to_string(room.get(u"tunnel_connect_port").toInt()),
       "--key", room.get(u"tunnel_key").toString().toStdString(), "--target-port",
       std::to_string(m_game.port())}));
  m_hostStarted = true;
  ASSERT_TRUE(m_host.waitForOutput("> 在线", 20000)) << m_host.output() << m_server.output();
  const int guest = connectTcp(publicPort, 5000);
  ASSERT_GE(guest, 0);

  std::string flood;
  for (int i = 0; i < 150; ++i) {
    // Every name is new, so each login needs a full password check against no account.
    const std::string body = "do=login&name=nobody" + std::to_string(i) + "&pwd=guess&version=1";
    // All 150 requests are concatenated and written at once, pipelined on one HTTP/1.1 connection,
    // each with a Content-Length matching its body.
    flood += "POST /user_api/ HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
  }
  const int attacker = connectTcp(m_apiPort, 5000);
  ASSERT_GE(attacker, 0);
  ASSERT_TRUE(sendAll(attacker, flood.data(), flood.size(), 10000));
  // Its first answer: the checks are under way.
  char first[16];
  // Only 16 bytes are read; the remaining answers stay unread in the socket.
  ASSERT_TRUE(recvExactly(attacker, first, sizeof first, 10000));

  // The room relays, and another user is answered (each wait bounded well below the flood's
  // length when it ran on the loop thread).
  for (int round = 0; round < 3; ++round) {
    // A different payload each round, so a stale echo from an earlier round cannot pass.
    const std::string bytes = randomBytes(64, 10 + round);
    std::string echoed(bytes.size(), '\0');
    ASSERT_TRUE(sendAll(guest, bytes.data(), bytes.size(), 5000));
    ASSERT_TRUE(recvExactly(guest, &echoed[0], echoed.size(), 5000)) << "round " << round;
    EXPECT_EQ(echoed, bytes);
    // Another user's session is answered while the checks for the flood are still pending.
    EXPECT_EQ(apitest::ApiClient::code(api.call(session, {{"do", "query_current_user"}})), 0);
  }
  // The flooding connection is closed with its answers unread.
  close(attacker);
  close(guest);
}

// The program's exit statuses, as the table expects: 0 on success, 1 when the request is refused
// (duplicate name, short password, missing folder), 2 for wrong usage.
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
    // std::system returns a wait status, so WIFEXITED must hold before WEXITSTATUS means anything.
    const int raw = std::system(("'" + server + "' " + c.arguments + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.what;
  }
  // make-index writes index.json into the folder it listed, naming files by their path relative to
  // it.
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
  // Login needs no session; each call tries bob's account with the given password.
  auto login = [&](const char* pwd) {
    return apitest::ApiClient::code(
        api.call({{"do", "login"}, {"name", "bob"}, {"pwd", pwd}, {"version", "0.0.1"}}));
  };
  EXPECT_EQ(login("pw-bob-1"), 0);
  // The second adduser of bob was refused, so its password does not log in.
  EXPECT_EQ(login("pw-bob-2"), 1);
}

// The operator's commands change the database of a running server, which shows the change on
// the next request: nothing of it is cached.
TEST_F(ApiEndToEndTest, OperatorCommandsReachARunningServer) {
  const std::string data = m_dir + "/data";
  std::string out;
  // Creates the account before the server starts; the server then reads the same data folder.
  ASSERT_EQ(runCommand({"adduser", "alice", "pw-alice", "--data", data}, &out), 0) << out;
  ASSERT_TRUE(startServer(data)) << m_server.output();
  apitest::ApiClient api(m_apiPort);
  const std::string session = api.login("alice");
  ASSERT_FALSE(session.empty());
  auto user = [&] {
    const Dictionary<Any> reply = api.call(session, {{"do", "query_current_user"}});
    const Any* record = reply.find(u"user");
    return record && record->is<Dictionary<Any>>() ? record->as<Dictionary<Any>>()
                                                   : Dictionary<Any>();
  };
  auto broadcasts = [&] {
    const Dictionary<Any> reply = api.call(session, {{"do", "load_broadcasts"}});
    const Any* list = reply.find(u"broadcasts");
    return list && list->is<Array<Any>>() ? list->as<Array<Any>>() : Array<Any>();
  };
  // A new account starts with 100 coins.
  ASSERT_EQ(user().get(u"coin").toInt(), 100);
  // The count before any announcement, since the catalogue already holds some broadcasts; later
  // counts are compared with it.
  const int catalogueBroadcasts = broadcasts().count();

  // Coins and cards, given and taken; a change that would go below zero changes nothing.
  struct Give {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* output;
    // What each give command must print and the balances it must leave.
    int coin, joinCards, chatCards;  // afterwards
  } gives[] = {
      {"coins and two kinds",
       {"--coins", "50", "--card", "room_join_card=3", "--card=global_chat_card=2"},
       0,
       "alice: coin 150, room_capacity_card 0, room_join_card 3, global_chat_card 2, "
       "nick_change_card 0",
       150,
       3,
       2},
      {"taking some away", {"--card", "room_join_card=-1"}, 0, "room_join_card 2", 150, 2, 2},
      {"more than there is",
       {"--coins", "-151", "--card", "global_chat_card=1"},
       1,
       "below zero",
       150,
       2,
       2},
  };
  for (const Give& g : gives) {
    std::vector<std::string> args = {"give", "alice", "--data", data};
    args.insert(args.end(), g.args.begin(), g.args.end());
    EXPECT_EQ(runCommand(args, &out), g.status) << g.what << "\n" << out;
    EXPECT_NE(out.find(g.output), std::string::npos) << g.what << "\n" << out;
    // Read through the running server right after each command, which shows the change without any
    // restart.
    const Dictionary<Any> record = user();
    EXPECT_EQ(record.get(u"coin").toInt(), g.coin) << g.what;
    EXPECT_EQ(record.get(u"room_join_card").toInt(), g.joinCards) << g.what;
    EXPECT_EQ(record.get(u"global_chat_card").toInt(), g.chatCards) << g.what;
  }
  // An unknown account gives status 1.
  EXPECT_EQ(runCommand({"give", "nobody", "--coins", "1", "--data", data}, &out), 1);
  EXPECT_NE(out.find("nobody: no such account"), std::string::npos) << out;

  // A global message from the system sender reaches a session that logged in before it.
  ASSERT_EQ(runCommand({"say", "今晚十点维护", "--data", data}, &out), 0) << out;
  EXPECT_NE(out.find("[say] global message"), std::string::npos) << out;
  // "--" ends the options, so "--not an option" is taken as the message text.
  ASSERT_EQ(runCommand({"say", "--nick", "管理员", "--data", data, "--", "--not an option"}, &out),
            0)
      << out;
  std::vector<std::string> seen;
  // -1 asks from the start. Each reply holds one message whose id becomes the next starting point,
  // and the loop stops at the first failing or empty reply, after at most 5 calls.
  long long last = -1;
  for (int i = 0; i < 5; ++i) {
    const Dictionary<Any> reply = api.call(session, {{"do", "recv_chat_message"},
                                                     {"last_chat_message_id", std::to_string(last)},
                                                     {"room_id", "-1"}});
    const Any* message = reply.find(u"chat_message");
    if (apitest::ApiClient::code(reply) != 0 || !message) break;
    const Dictionary<Any>& fields = message->as<Dictionary<Any>>();
    // Both messages are of type 0.
    EXPECT_EQ(fields.get(u"type").toInt(), 0);
    last = fields.get(u"id").toLongLong();
    seen.push_back(fields.get(u"sender_nick").toString().toStdString() + ": " +
                   fields.get(u"content").toString().toStdString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"系统: 今晚十点维护", "管理员: --not an option"}));

  // An announcement comes first in the list at once; --clear takes the published ones away.
  ASSERT_EQ(runCommand({"announce", "新地图上线", "--color", "#FF8800", "--url",
                        "http://127.0.0.1/entry?target=home", "--data", data},
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("published: 新地图上线"), std::string::npos) << out;
  Array<Any> list = broadcasts();
  // The new announcement comes first, before the catalogue's broadcasts.
  ASSERT_EQ(list.count(), catalogueBroadcasts + 1);
  const Dictionary<Any>& first = list[0].as<Dictionary<Any>>();
  EXPECT_EQ(first.get(u"title").toString(), u"新地图上线");
  EXPECT_EQ(first.get(u"color").toString(), u"#FF8800");
  EXPECT_EQ(first.get(u"url").toString(), u"http://127.0.0.1/entry?target=home");
  ASSERT_EQ(runCommand({"announce", "--clear", "--data", data}, &out), 0) << out;
  // --clear reports how many it removed and leaves only the catalogue.
  EXPECT_NE(out.find("1 announcements removed"), std::string::npos) << out;
  EXPECT_EQ(broadcasts().count(), catalogueBroadcasts);
}

// Bot rooms fill the hall beside a running server: every kind of room the hall shows, more than
// a page of them, kept by the sweep of silent hosts and across a restart, replaced as a set.
TEST_F(ApiEndToEndTest, BotRoomsFillTheHall) {
  const std::string data = m_dir + "/data";
  std::string out;
  ASSERT_EQ(runCommand({"adduser", "alice", "pw-alice", "--data", data}, &out), 0) << out;
  // A short room timeout: the sweep would close any silent room within seconds.
  ASSERT_TRUE(startServer(data, {"--room-timeout", "1"})) << m_server.output();
  apitest::ApiClient api(m_apiPort);
  const std::string session = api.login("alice");
  ASSERT_FALSE(session.empty());
  // A caption of "" and -1 for version and tunnel server ask for every room. index and limit page
  // the list, and the total is written through the pointer.
  auto hall = [&](int index, int limit, int* total) {
    const Dictionary<Any> reply = api.call(session, {{"do", "enum_room_briefs"},
                                                     {"game_version_id", "-1"},
                                                     {"tunnel_server_id", "-1"},
                                                     {"caption", ""},
                                                     {"index", std::to_string(index)},
                                                     {"limit", std::to_string(limit)}});
    *total = reply.get(u"total").toInt();
    const Any* list = reply.find(u"room_briefs");
    return list && list->is<Array<Any>>() ? list->as<Array<Any>>() : Array<Any>();
  };

  ASSERT_EQ(runCommand({"bot-rooms", "--count", "20", "--data", data}, &out), 0) << out;
  EXPECT_NE(out.find("[bot-rooms] 20 bot rooms"), std::string::npos) << out;
  int total = 0;
  const Array<Any> rooms = hall(0, 100, &total);
  ASSERT_EQ(total, 20);
  ASSERT_EQ(rooms.count(), 20);
  // Starting at index 16 with limit 16 over 20 rooms leaves 4.
  EXPECT_EQ(hall(16, 16, &total).count(), 4);
  int full = 0, locked = 0, playing = 0;
  long long fullRoom = -1, lockedRoom = -1, openRoom = -1;
  for (const Any& item : rooms) {
    const Dictionary<Any>& room = item.as<Dictionary<Any>>();
    const long long id = room.get(u"id").toLongLong();
    // A room counts as full when its guests plus the host reach its capacity.
    const bool isFull = room.get(u"guests").toInt() + 1 >= room.get(u"capacity").toInt();
    full += isFull ? 1 : 0;
    locked += room.get(u"has_pwd").toBool() ? 1 : 0;
    playing += room.get(u"host_status").toInt() == 2 ? 1 : 0;
    // The last room of each kind is kept for the join checks below.
    if (isFull) fullRoom = id;
    if (room.get(u"has_pwd").toBool() && !isFull) lockedRoom = id;
    if (!room.get(u"has_pwd").toBool() && !isFull) openRoom = id;
  }
  EXPECT_GE(full, 2);
  EXPECT_GE(locked, 2);
  EXPECT_GE(playing, 2);
  ASSERT_GT(fullRoom, 0);
  ASSERT_GT(lockedRoom, 0);
  ASSERT_GT(openRoom, 0);

  // They behave as rooms: full without a card, locked without the password.
  auto join = [&](long long room, const char* pwd) {
    return apitest::ApiClient::code(api.call(session, {{"do", "join_room"},
                                                       {"room_id", std::to_string(room)},
                                                       {"pwd", pwd},
                                                       {"use_room_join_card", "false"}}));
  };
  // A full room without a card gives 401. A locked bot room refuses a wrong password with 1 and
  // takes "123".
  EXPECT_EQ(join(fullRoom, ""), 401);
  EXPECT_EQ(join(lockedRoom, "wrong"), 1);
  EXPECT_EQ(join(lockedRoom, "123"), 0);
  EXPECT_EQ(join(openRoom, ""), 0);

  // The sweep runs every second and closes rooms silent for one: bots stay.
  sleep(3);
  hall(0, 1, &total);
  EXPECT_EQ(total, 20);

  // A restart keeps them; a new set replaces the old; 0 removes them, real rooms stay.
  EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
  // Cleared so that TearDown does not stop it a second time; the restart has no --room-timeout.
  m_serverStarted = false;
  ASSERT_TRUE(startServer(data)) << m_server.output();
  // The restarted server listens on a new API port, so a new client is needed.
  api = apitest::ApiClient(m_apiPort);
  const std::string second = api.login("alice");
  ASSERT_FALSE(second.empty());
  // Only the total matters here, so one brief per call is enough.
  auto count = [&] {
    const Dictionary<Any> reply = api.call(second, {{"do", "enum_room_briefs"},
                                                    {"game_version_id", "-1"},
                                                    {"tunnel_server_id", "-1"},
                                                    {"caption", ""},
                                                    {"index", "0"},
                                                    {"limit", "1"}});
    return reply.get(u"total").toInt();
  };
  EXPECT_EQ(count(), 20);
  const Dictionary<Any> created = api.call(second, {{"do", "create_room"},
                                                    {"game_version_id", "1"},
                                                    {"caption", "real"},
                                                    {"pwd", ""},
                                                    {"tunnel_server_id", "1"},
                                                    {"use_room_capacity_card", "false"}});
  ASSERT_EQ(apitest::ApiClient::code(created), 0);
  // The new set of 3 replaces the 20, so the total is 3 bots plus 1 real room = 4.
  ASSERT_EQ(runCommand({"bot-rooms", "--count", "3", "--data", data}, &out), 0) << out;
  EXPECT_NE(out.find("20 earlier bot rooms removed"), std::string::npos) << out;
  EXPECT_EQ(count(), 4);
  // A count of 0 removes the bots and leaves only the real room.
  ASSERT_EQ(runCommand({"bot-rooms", "--count", "0", "--data", data}, &out), 0) << out;
  EXPECT_EQ(count(), 1);
}

}  // namespace
}  // namespace e2e
