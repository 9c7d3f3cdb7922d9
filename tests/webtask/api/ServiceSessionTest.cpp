// The client session against the reference server, started as a child process on free loopback
// ports with a fresh data folder: every action's main path, the refusals a real service gives
// (wrong password, 101 without a session, 205 for an old client, 401 for a full room), and the
// site address from the configuration.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/FileSystem.h"
#include "tests/server/E2eSupport.h"
#include "util/RawHttpClient.h"
#include "util/WebClient.h"
#include "webtask/api/Client.h"

namespace webtask {
namespace {

using gt::core::Array;
using gt::core::Dictionary;
using gt::core::FileSystem;
using gt::core::String;
using gt::net::URL;

std::string str(const String& s) {
  return s.toStdString();
}
String u8(const char* s) {
  return String::fromUtf8(s);
}

// mkdtemp replaces the XXXXXX in the local array in place and returns a pointer into it, so the
// result is copied into the returned std::string before the array goes out of scope.
std::string makeTempDir() {
  char pattern[] = "/tmp/vantorel-service-XXXXXX";
  return mkdtemp(pattern);
}
// The folder's contents are emptied first, and then the folder itself is removed.
void removeTree(const std::string& dir) {
  FileSystem::emptyDirectory(String::fromUtf8(dir));
  FileSystem::removeDirectory(String::fromUtf8(dir));
}

// One reference server with its own data folder and accounts.
class Service {
 public:
  // Asks the server process to stop with SIGTERM and then deletes its whole temporary folder, so
  // each Service cleans up after itself.
  ~Service() {
    m_child.stop(SIGTERM, 10000);
    removeTree(m_dir);
  }

  // Runs the server program's adduser command on the same data folder that start later uses, so
  // accounts must be added before the server runs. The password is always "pw-" + name, which
  // Desktop::login rebuilds. The folder is created on first use, so either addUser or start may
  // come first. Success requires stop to report 0 once the command has exited.
  bool addUser(const std::string& name, const std::string& nick) {
    if (m_dir.empty()) m_dir = makeTempDir();
    e2e::Child add;
    if (!add.start(e2e::programPath("vantorel-server"),
                   {"adduser", name, "pw-" + name, nick, "--data", m_dir + "/data"}))
      return false;
    e2e::waitUntil([&] { return !add.isRunning(); }, 60000);
    return add.stop(SIGKILL, 1000) == 0;
  }

  // Picks four free loopback ports. The room port range holds a single port, so every room's bind
  // port must equal roomPort. Options in extra come after the defaults, such as the minimum client
  // version in the old-client test. The server counts as ready only once its "running" line
  // appears in the output.
  bool start(const std::vector<std::string>& extra = {}) {
    if (m_dir.empty()) m_dir = makeTempDir();
    apiPort = e2e::freeTcpPort();
    filesPort = e2e::freeTcpPort();
    tunnelPort = e2e::freeTcpPort();
    roomPort = e2e::freeTcpPort();
    std::vector<std::string> args = {
        "--data",        m_dir + "/data",
        "--address",     "127.0.0.1",
        "--api-port",    std::to_string(apiPort),
        "--files-port",  std::to_string(filesPort),
        "--tunnel-port", std::to_string(tunnelPort),
        "--room-ports",  std::to_string(roomPort) + "-" + std::to_string(roomPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!m_child.start(e2e::programPath("vantorel-server"), args)) return false;
    return m_child.waitForOutput("running; stop with Ctrl-C", 30000);
  }
  std::string output() const { return m_child.output(); }

  // Each port stays -1 until start picks one.
  int apiPort = -1;
  int filesPort = -1;
  int tunnelPort = -1;
  int roomPort = -1;

 private:
  std::string m_dir;
  e2e::Child m_child;
};

// A desktop client of its own (data and program folders) configured for the service.
class Desktop {
 public:
  explicit Desktop(const Service& service) : m_data(makeTempDir()), m_app(makeTempDir()) {
    const std::string base = "http://127.0.0.1:" + std::to_string(service.apiPort) + "/";
    FileSystem::writeFile(
        String::fromUtf8(m_data + "/properties.cfg"),
        String::fromUtf8("server.api{" + base + "user_api/}\r\nserver.site{" + base + "}\r\n")
            .toUtf8());
    client.reset(new Client(String::fromUtf8(m_data), String::fromUtf8(m_app)));
  }
  // The Client is destroyed before its data and program folders are deleted.
  ~Desktop() {
    client.reset();
    removeTree(m_data);
    removeTree(m_app);
  }
  ApiClient& api() { return client->apiClient(); }
  bool login(const std::string& name) {
    return client->login(String::fromUtf8(name), String::fromUtf8("pw-" + name), nullptr);
  }
  // Cards are bought with coins on the site's page, with the session of this client.
  bool buy(const char* card, int count) {
    // A separate HTTP client posts the purchase form, and the session_id field charges the account
    // logged in on this Desktop, so buy needs a login first.
    gt::util::RawHttpClient raw(0);
    gt::util::WebClient web(&raw);
    Dictionary<String> form;
    form.set(u"session_id", api().sessionId());
    form.set(u"card", String::fromUtf8(card));
    form.set(u"count", String::valueOf(count));
    URL page(client->siteAddress().toString() + u"entry?target=buy");
    return web.request(u"POST", page, Dictionary<String>(), gt::util::WebClient::formContent(form),
                       true);
  }
  // EXPECT rather than ASSERT, because a helper returning a value cannot ASSERT. A failed query
  // records a failure and returns a default User.
  User user() {
    User u;
    EXPECT_TRUE(api().queryCurrentUser(&u)) << str(api().errorMessage());
    return u;
  }

  std::unique_ptr<Client> client;

 private:
  std::string m_data;
  std::string m_app;
};

// All tests of this fixture share one reference server with six accounts, started once for the
// suite.
class ServiceSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_service = new Service();
    const char* accounts[][2] = {{"alice", "爱丽丝"}, {"bob", "鲍勃"},  {"carol", "卡罗尔"},
                                 {"dave", "戴夫"},    {"erin", "艾琳"}, {"frank", "弗兰克"}};
    for (const auto& a : accounts) ASSERT_TRUE(s_service->addUser(a[0], a[1])) << a[0];
    ASSERT_TRUE(s_service->start()) << s_service->output();
  }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }
  void SetUp() override {
    // A test is skipped only when no shared server object exists.
    if (!s_service) GTEST_SKIP() << "the reference server did not start";
  }

  static Service* s_service;
};
Service* ServiceSessionTest::s_service = nullptr;

TEST_F(ServiceSessionTest, AccountCatalogueAndSession) {
  Desktop alice(*s_service);
  ApiClient& api = alice.api();

  // Preset to a non-empty value so the test can show that a failed login overwrites it.
  String url = u"stale";
  EXPECT_FALSE(alice.client->login(u"alice", u"wrong", &url));
  EXPECT_NE(api.errorCode(), 0);
  EXPECT_FALSE(api.errorMessage().isEmpty());
  EXPECT_TRUE(api.sessionId().isEmpty());
  // The newest client version is known after a failed login too.
  EXPECT_EQ(str(alice.client->newestVersion()), "0.0.1");
  // A plain refusal names no page to open; the stale text is replaced.
  EXPECT_TRUE(url.isEmpty());

  ASSERT_TRUE(alice.login("alice")) << str(api.errorMessage());
  EXPECT_FALSE(api.sessionId().isEmpty());
  EXPECT_GE(api.ping(), 0);

  User user = alice.user();
  EXPECT_GT(user.id, 0);
  EXPECT_EQ(str(user.name), "alice");
  EXPECT_EQ(str(user.nick), "爱丽丝");
  // A new account starts with 100 coins, and signing in adds to them.
  EXPECT_EQ(user.coin, 100);
  EXPECT_FALSE(user.is_signed);
  // A real creation timestamp in seconds, not zero.
  EXPECT_GT(user.create_time.seconds(), 1600000000LL);

  ASSERT_TRUE(api.signin()) << str(api.errorMessage());
  EXPECT_FALSE(api.errorMessage().isEmpty());  // the service's outcome text
  user = alice.user();
  EXPECT_TRUE(user.is_signed);
  EXPECT_GT(user.coin, 100);
  // A second sign-in on the same day is refused without ending the session.
  EXPECT_FALSE(api.signin());  // once a day
  EXPECT_FALSE(api.sessionId().isEmpty());

  // Changing the nick needs a card: buying one sets the count to 1, and the change spends it back
  // to 0.
  EXPECT_FALSE(api.modifyCurrentUserNick(u8("新名字")));  // no card yet
  ASSERT_TRUE(alice.buy("nick_change_card", 1));
  EXPECT_EQ(alice.user().nick_change_card, 1);
  ASSERT_TRUE(api.modifyCurrentUserNick(u8("新名字"))) << str(api.errorMessage());
  user = alice.user();
  EXPECT_EQ(str(user.nick), "新名字");
  EXPECT_EQ(user.nick_change_card, 0);

  Array<Broadcast> broadcasts;
  ASSERT_TRUE(api.loadBroadcasts(&broadcasts));
  ASSERT_FALSE(broadcasts.isEmpty());
  EXPECT_FALSE(broadcasts[0].title.isEmpty());

  // Download and upgrade addresses point at the files port, not the API port.
  const String files = u"127.0.0.1:" + String::valueOf(s_service->filesPort);
  Array<GameVersion> versions;
  ASSERT_TRUE(api.enumGameVersions(&versions));
  ASSERT_FALSE(versions.isEmpty());
  for (const GameVersion& v : versions) {
    EXPECT_GT(v.id, 0);
    EXPECT_FALSE(v.number.isEmpty());
    EXPECT_EQ(v.download_url.host, files);
    EXPECT_EQ(v.upgrade_url.host, files);
  }

  Array<TunnelServer> servers;
  ASSERT_TRUE(api.enumTunnelServers(&servers));
  ASSERT_FALSE(servers.isEmpty());
  EXPECT_TRUE(servers[0].is_active);
  EXPECT_EQ(str(servers[0].domain), "127.0.0.1");
  EXPECT_EQ(servers[0].connect_port, s_service->tunnelPort);
  EXPECT_FALSE(servers[0].accept_types.isEmpty());

  Array<String> types;
  ASSERT_TRUE(api.enumGameMapTypes(&types));
  ASSERT_FALSE(types.isEmpty());
  Array<GameMap> maps;
  int total = -1;
  // A page of one map starting at 0 still reports the total over all types. The second query
  // filters by that map's type with room for 100, so the count must equal the filtered total.
  ASSERT_TRUE(api.enumGameMaps(u"", 0, 1, &maps, &total));
  EXPECT_EQ(maps.count(), 1);
  EXPECT_GE(total, 1);
  const String type = maps[0].type;
  ASSERT_TRUE(api.enumGameMaps(type, 0, 100, &maps, &total));
  EXPECT_EQ(maps.count(), total);
  for (const GameMap& m : maps) {
    EXPECT_EQ(m.type, type);
    EXPECT_FALSE(m.version_numbers.isEmpty());
    EXPECT_EQ(m.download_url.host, files);
  }

  // After "logout" the service no longer knows the session.
  alice.client->logout();
  // Logout clears the local session id and ends the session on the service, so signin then fails
  // with the bad-session code.
  EXPECT_TRUE(api.sessionId().isEmpty());
  EXPECT_FALSE(api.signin());
  EXPECT_EQ(api.errorCode(), ApiClient::CODE_BAD_SESSION);
  // A second login replaces the first; the first was ended on the way.
  ASSERT_TRUE(alice.login("alice"));
  ASSERT_TRUE(alice.login("alice"));
  // A null output is accepted, so the call only checks that the session is valid.
  EXPECT_TRUE(api.queryCurrentUser(nullptr));
}

TEST_F(ServiceSessionTest, RoomsAndChat) {
  Desktop alice(*s_service), bob(*s_service);
  ASSERT_TRUE(alice.login("alice"));
  ASSERT_TRUE(bob.login("bob"));
  const long long aliceId = alice.user().id;
  const long long bobId = bob.user().id;
  Array<GameVersion> versions;
  Array<TunnelServer> servers;
  ASSERT_TRUE(alice.api().enumGameVersions(&versions));
  ASSERT_TRUE(alice.api().enumTunnelServers(&servers));
  ASSERT_FALSE(versions.isEmpty());
  ASSERT_FALSE(servers.isEmpty());
  const long long versionId = versions[0].id;

  long long roomId = -1;
  // The arguments are version, caption, password, tunnel server, false for no capacity card (true
  // later gives eight places), and the out room id.
  ASSERT_TRUE(
      alice.api().createRoom(versionId, u8("周末联机"), u"pw1", servers[0].id, false, &roomId))
      << str(alice.api().errorMessage());
  EXPECT_GT(roomId, 0);

  // The hall, filtered by caption text.
  Array<RoomBrief> briefs;
  int total = -1;
  // The caption filter matches text inside the caption: "联机" finds "周末联机", while "没有这个" finds
  // nothing and gives a total of 0.
  ASSERT_TRUE(bob.api().enumRoomBriefs(-1, -1, u8("联机"), 0, 10, &briefs, &total));
  ASSERT_EQ(briefs.count(), 1);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(briefs[0].id, roomId);
  EXPECT_TRUE(briefs[0].has_pwd);
  // Five places by default, and the host is not counted among the guests.
  EXPECT_EQ(briefs[0].capacity, 5);
  EXPECT_EQ(briefs[0].guests, 0);
  EXPECT_EQ(briefs[0].game_version_id, versionId);
  ASSERT_TRUE(bob.api().enumRoomBriefs(-1, -1, u8("没有这个"), 0, 10, &briefs, &total));
  EXPECT_TRUE(briefs.isEmpty());
  EXPECT_EQ(total, 0);

  // The host's view carries what the forwarding engine needs.
  Room room;
  ASSERT_TRUE(alice.api().queryRoom(roomId, &room));
  EXPECT_EQ(room.id, roomId);
  EXPECT_EQ(str(room.caption), "周末联机");
  EXPECT_EQ(room.host.user_id, aliceId);
  EXPECT_EQ(room.host.room_id, roomId);
  EXPECT_EQ(str(room.host.name), "alice");
  EXPECT_TRUE(room.guests.isEmpty());
  EXPECT_FALSE(room.tunnel_key.isEmpty());
  EXPECT_EQ(str(room.tunnel_domain), "127.0.0.1");
  EXPECT_EQ(room.tunnel_connect_port, s_service->tunnelPort);
  EXPECT_EQ(room.tunnel_bind_port, s_service->roomPort);
  EXPECT_EQ(room.tunnel_server_id, servers[0].id);

  EXPECT_FALSE(bob.api().joinRoom(roomId, u"wrong", false));
  ASSERT_TRUE(bob.api().joinRoom(roomId, u"pw1", false)) << str(bob.api().errorMessage());
  // The host reports status 2 and ping 35, and the guest reports status 1 with ping -1. The room
  // ping stays 35 afterwards, so a guest's -1 does not overwrite it.
  ASSERT_TRUE(alice.api().updateRoom(roomId, 2, 35));
  ASSERT_TRUE(bob.api().updateRoom(roomId, 1, -1));
  ASSERT_TRUE(bob.api().queryRoom(roomId, &room));
  ASSERT_EQ(room.guests.count(), 1);
  EXPECT_EQ(room.guests[0].user_id, bobId);
  EXPECT_EQ(room.guests[0].status, 1);
  EXPECT_EQ(room.host.status, 2);
  EXPECT_EQ(room.ping, 35);

  // Room chat: the host's first poll (-1) sees what was sent after its login, then nothing.
  ASSERT_TRUE(bob.api().sendChatMessage(ChatMessage::TYPE_ROOM, roomId, u8("大家好")));
  ChatMessage message;
  // A first poll with -1 returns a message sent after this client's login. Polling again with that
  // message's id returns false and leaves message unchanged.
  ASSERT_TRUE(alice.api().recvChatMessage(-1, roomId, &message));
  EXPECT_EQ(str(message.content), "大家好");
  EXPECT_EQ(str(message.sender_nick), "鲍勃");
  EXPECT_EQ(message.type, ChatMessage::TYPE_ROOM);
  EXPECT_EQ(message.room_id, roomId);
  EXPECT_GT(message.create_time.seconds(), 1600000000LL);
  const long long first = message.id;
  EXPECT_FALSE(alice.api().recvChatMessage(first, roomId, &message));
  EXPECT_EQ(message.id, first);
  // Global chat spends a card.
  EXPECT_FALSE(bob.api().sendChatMessage(ChatMessage::TYPE_GLOBAL, -1, u8("全服弹幕")));
  ASSERT_TRUE(bob.buy("global_chat_card", 1));
  ASSERT_TRUE(bob.api().sendChatMessage(ChatMessage::TYPE_GLOBAL, -1, u8("全服弹幕")));
  ASSERT_TRUE(alice.api().recvChatMessage(first, roomId, &message));
  EXPECT_EQ(message.type, ChatMessage::TYPE_GLOBAL);
  EXPECT_EQ(str(message.content), "全服弹幕");
  EXPECT_GT(message.id, first);

  // Only the host removes the room; a guest leaves it.
  EXPECT_FALSE(bob.api().removeRoom(roomId));
  // After the guest leaves, the host's view lists no guests.
  ASSERT_TRUE(bob.api().exitRoom(roomId));
  ASSERT_TRUE(alice.api().queryRoom(roomId, &room));
  EXPECT_TRUE(room.guests.isEmpty());

  // Full at five players: a sixth needs a room-join card.
  std::vector<std::unique_ptr<Desktop>> guests;
  // Bob rejoins with three more guests: four guests plus the host fill the five places. Frank, the
  // sixth, gets code 401 until he buys a room-join card and passes true, which leaves five guests.
  for (const char* name : {"bob", "carol", "dave", "erin"}) {
    guests.emplace_back(new Desktop(*s_service));
    ASSERT_TRUE(guests.back()->login(name));
    ASSERT_TRUE(guests.back()->api().joinRoom(roomId, u"pw1", false)) << name;
  }
  Desktop frank(*s_service);
  ASSERT_TRUE(frank.login("frank"));
  EXPECT_FALSE(frank.api().joinRoom(roomId, u"pw1", false));
  EXPECT_EQ(frank.api().errorCode(), 401);
  ASSERT_TRUE(frank.buy("room_join_card", 1));
  ASSERT_TRUE(frank.api().joinRoom(roomId, u"pw1", true)) << str(frank.api().errorMessage());
  ASSERT_TRUE(frank.api().queryRoom(roomId, &room));
  EXPECT_EQ(room.guests.count(), 5);

  ASSERT_TRUE(alice.api().removeRoom(roomId));
  // After the host removes the room, the query fails and leaves the earlier room value untouched.
  EXPECT_FALSE(frank.api().queryRoom(roomId, &room));
  EXPECT_EQ(room.guests.count(), 5);  // untouched by the failure

  // A room-capacity card makes a room for eight.
  ASSERT_TRUE(alice.buy("room_capacity_card", 1));
  // With a room-capacity card and true, the room gets eight places, and an empty password means
  // has_pwd is false.
  ASSERT_TRUE(alice.api().createRoom(versionId, u8("大房间"), u"", servers[0].id, true, &roomId))
      << str(alice.api().errorMessage());
  ASSERT_TRUE(alice.api().queryRoom(roomId, &room));
  EXPECT_EQ(room.capacity, 8);
  EXPECT_FALSE(room.has_pwd);
  EXPECT_TRUE(alice.api().exitRoom(roomId));  // the host leaving ends the room
  EXPECT_FALSE(alice.api().queryRoom(roomId, &room));
}

// Uses its own server, because the minimum client version 0.0.2 would refuse every login on the
// shared one. Login fails with 205, no session, newestVersion reports 0.0.2, and url is filled
// with a page to open.
TEST(ServiceOldClientTest, LoginFromAnOldClientAnswers205) {
  Service service;
  ASSERT_TRUE(service.addUser("alice", "爱丽丝"));
  ASSERT_TRUE(service.start({"--min-client-version", "0.0.2"})) << service.output();
  Desktop alice(service);
  String url;
  EXPECT_FALSE(alice.client->login(u"alice", u"pw-alice", &url));
  EXPECT_EQ(alice.api().errorCode(), 205);
  EXPECT_FALSE(alice.api().errorMessage().isEmpty());
  EXPECT_TRUE(alice.api().sessionId().isEmpty());
  EXPECT_EQ(str(alice.client->newestVersion()), "0.0.2");
  EXPECT_FALSE(url.isEmpty());
}

}  // namespace
}  // namespace webtask
