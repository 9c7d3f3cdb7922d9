// The web API component's own rules, spoken to over HTTP on loopback: sessions, malformed
// requests, rooms (capacity, cards, passwords, membership, stale hosts), the hall, the account
// and its pages, chat visibility and the catalogue. The tunnel, file and API components run
// together on a loop thread as in vantorel-server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/io/FileSystem.h"
#include "core/lang/Json.h"
#include "net/socket/SocketEventSelector.h"
#include "server/api/ApiServer.h"
#include "server/files/FileServer.h"
#include "server/store/AccountStore.h"
#include "server/store/PasswordHash.h"
#include "server/store/SqlDatabase.h"
#include "server/tunnel/TunnelServer.h"
#include "tests/server/ApiTestClient.h"

namespace gt {
namespace server {
namespace {

using apitest::ApiClient;
using apitest::Form;
using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

// Result code of a reply as ApiClient reads it; in these tests 0 is success and the other values
// (1, 2, 101, 400, 404, 500 and the like) are the refusals the cases expect.
int code(const Dictionary<Any>& reply) {
  return ApiClient::code(reply);
}
// The reply's "msg" as UTF-8 text, so it can be compared with the server's wording or searched for
// a part of it, including non-ASCII text.
std::string msg(const Dictionary<Any>& reply) {
  return reply.get(u"msg").toString().toStdString();
}
// Nested dictionary under key, or a shared empty one when the key is absent or holds another type,
// so a refused reply still allows chained get calls. The reference points into reply or into the
// static, so reply must stay alive while it is held; where the reply is a temporary, the tests use
// the result within the same expression or copy it into a value.
const Dictionary<Any>& dict(const Dictionary<Any>& reply, const char16_t* key) {
  static const Dictionary<Any> none;
  const Any* value = reply.find(key);
  return value && value->is<Dictionary<Any>>() ? value->as<Dictionary<Any>>() : none;
}
// Array under key, returned by value; an absent or mistyped value gives an empty array, so count()
// is 0 on a refused reply.
Array<Any> list(const Dictionary<Any>& reply, const char16_t* key) {
  const Any* value = reply.find(key);
  return value && value->is<Array<Any>>() ? value->as<Array<Any>>() : Array<Any>();
}

// Blocking connect to the port on loopback, true only when something accepts there; the connection
// is closed at once. The tests use it to see whether the tunnel still holds a room's public port
// open.
bool portAcceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Polls every 50 ms and returns true as soon as the condition holds; after timeoutMs it checks
// once more, so 10000 ms allows up to 201 checks. The condition may have side effects, which one
// test relies on to keep a room alive while it waits.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    usleep(50000);
  }
  return condition();
}

// Each row builds argv after the program name and runs it through the generic parser, the tunnel's
// reader and then ApiOptions. A refusal must leave an error message; an acceptance must leave no
// option unclaimed and give the expected enabled flag and public host. The rows show that a room
// option alone turns the API off while an explicit --api-port 0 turns it on again, and that the
// public host defaults to the listening address.
TEST(ApiOptionsTest, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool enabled;
    const char* publicHost;
  } cases[] = {
      {{}, true, true, "127.0.0.1"},
      {{"--room", "k=5000"}, true, false, "127.0.0.1"},  // the standalone tunnel
      {{"--room", "k=5000", "--api-port", "0"}, true, true, "127.0.0.1"},
      {{"--address", "10.1.2.3"}, true, true, "10.1.2.3"},
      {{"--public-host", "play.example"}, true, true, "play.example"},
      {{"--room-ports", "30000-30000"}, true, true, "127.0.0.1"},
      {{"--room-ports", "300-200"}, false, false, ""},
      {{"--room-ports", "0-10"}, false, false, ""},
      {{"--room-ports", "5"}, false, false, ""},
      {{"--api-port", "65536"}, false, false, ""},
      {{"--files-port", "x"}, false, false, ""},
      {{"--min-client-version", "1.x"}, false, false, ""},
      {{"--room-timeout", "0"}, false, false, ""},
      {{"--session-timeout", "-5"}, false, false, ""},
      {{"--data", ""}, false, false, ""},
      {{"--store", "postgresql://vantorel@127.0.0.1:5432/vantorel"}, true, true, "127.0.0.1"},
      {{"--store", "/tmp/x.sqlite3"}, false, false, ""},
      {{"--trusted-proxy", "127.0.0.1"}, true, true, "127.0.0.1"},
      {{"--trusted-proxy", "localhost"}, false, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"vantorel-server"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine commandLine;
    String error;
    // The parse and the tunnel reader are asserted to succeed on every row, so each expected
    // failure comes from ApiOptions' own checks: a reversed range such as "300-200", a range
    // starting at 0, a single number "5", port 65536 past the 16-bit range, a non-numeric port, a
    // zero or negative timeout, an empty data folder, a store given as a file path or a proxy
    // given as a name.
    ASSERT_TRUE(commandLine.parse(static_cast<int>(argv.size()), argv.data(), {}, &error));
    TunnelOptions tunnel;
    ASSERT_TRUE(TunnelOptions::fromCommandLine(commandLine, &tunnel, &error));
    ApiOptions options;
    const bool ok = ApiOptions::fromCommandLine(commandLine, tunnel, &options, &error);
    // Label for failure output: the row's first argument, or "(none)" for the empty row.
    const std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]);
    EXPECT_EQ(ok, c.ok) << what;
    if (!ok) {
      EXPECT_FALSE(error.isEmpty()) << what;
      continue;
    }
    // Every option in an accepted row must have been taken by one of the two readers; a leftover
    // would be an option that nothing reads.
    EXPECT_TRUE(commandLine.untaken().isEmpty()) << what;
    EXPECT_EQ(options.enabled, c.enabled) << what;
    EXPECT_EQ(options.publicHost.toStdString(), c.publicHost) << what;
  }
}

// Behind a trusted balancer the player's address is the last one the balancer appended;
// anybody else's X-Forwarded-For is ignored, and so is one that is not an address.
TEST(ApiOptionsTest, ClientAddressBehindALoadBalancer) {
  ApiOptions options;
  options.trustedProxies.append(net::IpAddress(u"127.0.0.1"));
  struct Case {
    const char* peer;
    const char* forwarded;  // null: no header
    const char* client;
  } cases[] = {
      {"127.0.0.1", "10.0.0.7", "10.0.0.7"},
      {"127.0.0.1", "1.2.3.4, 10.0.0.7", "10.0.0.7"},  // the first entry is the client's word
      {"127.0.0.1", nullptr, "127.0.0.1"},
      {"127.0.0.1", "not-an-address", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.7, ", "127.0.0.1"},
      {"10.9.9.9", "10.0.0.7", "10.9.9.9"},  // not a trusted balancer
  };
  for (const Case& c : cases) {
    net::HttpRequest request;
    // A row with a null value sends no header at all.
    if (c.forwarded) request.headers.set(u"X-Forwarded-For", String::fromUtf8(c.forwarded));
    // clientAddress is called as a static function, so it is checked without a running server; the
    // result is compared as text.
    EXPECT_EQ(ApiServer::clientAddress(options, request, net::IpAddress(String::fromUtf8(c.peer)))
                  .toString()
                  .toStdString(),
              c.client)
        << c.peer << " " << (c.forwarded ? c.forwarded : "(none)");
  }
}

// Runs the tunnel, file and API servers on one loop thread against a fresh temporary data folder,
// with the kernel choosing the API and file ports. A test may change m_options before startServer,
// and may stop and restart on the same folder to check what persists.
class ApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX of this writable array, giving a folder of this test's own;
    // TearDown removes it.
    char pattern[] = "/tmp/vantorel-api-XXXXXX";
    m_dir = mkdtemp(pattern);
    m_options.dataDir = String::fromUtf8(m_dir);
    m_options.address = net::IpAddress(u"127.0.0.1");
    m_options.port = 0;
    m_options.files.address = m_options.address;
    m_options.files.port = 0;
    m_options.files.root = m_options.dataDir + u"/files";
    // A range of its own per process, so parallel test programs rarely meet.
    // Below the kernel's ephemeral range, so that no other program's listener lands in it.
    m_options.roomPortFirst = 20000 + (getpid() % 300) * 40;
    // Forty room ports per process: with pid 12345, 12345 % 300 = 45 gives 21800 to 21839, and the
    // highest start, 20000 + 299 × 40 = 31960, ends at 31999.
    m_options.roomPortLast = m_options.roomPortFirst + 39;
  }
  void TearDown() override {
    // The loop is stopped before the folder is removed, so the servers no longer use the database
    // or file tree when it goes.
    stopServer();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  void startServer() {
    m_stop = false;
    m_port = 0;
    // The selector and all three servers are built, run, stopped and destroyed on this thread; the
    // test thread sees them only through the atomic ports and m_stop. The API server gets pointers
    // to the tunnel and file servers, which are declared before it and so outlive it.
    m_loop = std::thread([this] {
      net::SocketEventSelector selector(100);
      TunnelOptions tunnelOptions;
      tunnelOptions.address = m_options.address;
      tunnelOptions.tunnelPort = 0;
      TunnelServer tunnel(tunnelOptions);
      FileServer files(m_options.files);
      ApiServer api(m_options, &tunnel, &files);
      String error;
      // Short-circuit: a failed start skips the later ones and leaves its own message in error.
      if (tunnel.start(&selector, &error) && files.start(&selector, &error) &&
          api.start(&selector, &error)) {
        // The file and tunnel ports are stored before m_port, the value startServer waits on, so
        // both are set once m_port turns positive.
        m_filesPort = files.address().port();
        m_tunnelPort = tunnel.controlAddress().port();
        m_port = api.address().port();
      } else {
        // The message is written before m_port becomes -1, so it is in place when the waiting
        // thread sees -1 and reports it.
        m_error = error.toStdString();
        m_port = -1;
      }
      // Each pass waits up to 20 ms for socket events and then lets every server do its work;
      // m_stop is read once per pass, so a stop takes effect after the current pass. The servers
      // then stop in the reverse of their start order.
      while (!m_stop) {
        selector.select(20);
        tunnel.update();
        files.update();
        api.update();
      }
      api.stop();
      files.stop();
      tunnel.stop();
    });
    // Waits up to 1000 × 10 ms = 10 s for the loop thread to set m_port to a port or to -1.
    for (int i = 0; i < 1000 && m_port == 0; ++i) usleep(10000);
    // A failed start (-1) and a loop that never got going (still 0) both fail here, with the
    // loop's error text when there is one.
    ASSERT_GT(m_port.load(), 0) << m_error;
  }
  void stopServer() {
    // Does nothing without a running loop; after join the thread is no longer joinable, so the
    // second call that TearDown makes after a test's own stop does nothing.
    if (!m_loop.joinable()) return;
    m_stop = true;
    m_loop.join();
  }

  // A new client for each call, bound to the current port, which changes when a test restarts the
  // server.
  ApiClient api() const { return ApiClient(m_port); }
  // Creates a room as session's user; its id (-1 on failure).
  long long createRoom(const std::string& session, const std::string& caption,
                       const std::string& pwd = "", bool bigRoom = false,
                       const std::string& version = "1", const std::string& tunnelServer = "1") {
    // The defaults name game version 1 and tunnel server 1 of the seeded catalogue; the capacity
    // card flag goes as the text "true" or "false". Any non-zero code gives -1, so callers only
    // learn that creation failed.
    const Dictionary<Any> reply =
        api().call(session, {{"do", "create_room"},
                             {"game_version_id", version},
                             {"caption", caption},
                             {"pwd", pwd},
                             {"tunnel_server_id", tunnelServer},
                             {"use_room_capacity_card", bigRoom ? "true" : "false"}});
    return code(reply) == 0 ? reply.get(u"room_id").toLongLong() : -1;
  }
  Dictionary<Any> join(const std::string& session, long long room, const std::string& pwd = "",
                       bool card = false) {
    // Join as the session's user, with the join card flag sent as the text "true" or "false".
    return api().call(session, {{"do", "join_room"},
                                {"room_id", std::to_string(room)},
                                {"pwd", pwd},
                                {"use_room_join_card", card ? "true" : "false"}});
  }
  // The whole reply is returned so tests can read its code (1 for a user outside the room, 404 for
  // a closed room) as well as its "room" record.
  Dictionary<Any> queryRoom(const std::string& session, long long room) {
    return api().call(session, {{"do", "query_room"}, {"room_id", std::to_string(room)}});
  }
  Dictionary<Any> user(const std::string& session) {
    // The "user" record of the session, or an empty dictionary when the session is refused.
    return dict(api().call(session, {{"do", "query_current_user"}}), u"user");
  }
  // Buys cards through the site page with the session, as the client's browser link does.
  int buy(const std::string& session, const std::string& card, int count) {
    // Returns the HTTP status of the page, not an API code: 200 when the purchase went through,
    // 400 when the page refused it.
    return apitest::postForm(
               m_port, "/entry?target=buy",
               {{"session_id", session}, {"card", card}, {"count", std::to_string(count)}})
        .status;
  }
  Dictionary<Any> recv(const std::string& session, long long last, long long room = -1) {
    // Asks for the next message after id last that the session may read, with the room id saying
    // which room's chat to include; a reply holds one message, and a non-zero code means there is
    // nothing more.
    return api().call(session, {{"do", "recv_chat_message"},
                                {"last_chat_message_id", std::to_string(last)},
                                {"room_id", std::to_string(room)}});
  }
  Dictionary<Any> send(const std::string& session, int type, long long room,
                       const std::string& content) {
    // Type 0 is the global chat, which spends a global chat card, and type 1 the chat of a room
    // the sender is in; type 2 is refused with 400.
    return api().call(session, {{"do", "send_chat_message"},
                                {"type", std::to_string(type)},
                                {"room_id", std::to_string(room)},
                                {"content", content}});
  }

  // Temporary data folder of this test, removed in TearDown.
  std::string m_dir;
  ApiOptions m_options;
  std::thread m_loop;
  // Set by the test thread and read by the loop thread once per pass.
  std::atomic<bool> m_stop{false};
  // 0 while starting, -1 after a failed start, otherwise the API port.
  std::atomic<int> m_port{0};
  std::atomic<int> m_filesPort{0};
  std::atomic<int> m_tunnelPort{0};
  // Written only by the loop thread, and only before it sets m_port to -1.
  std::string m_error;
};

// A missing, unknown or logged-out session gets 101 before the action is looked at, so even signin
// with an unknown id gets 101; an unknown or missing action gets 2; a wrong password and an
// unknown name both get 1. Each row's reply carries "msg", success or not.
TEST_F(ApiServerTest, SessionsAndLogin) {
  startServer();
  const std::string alice = api().signUp("alice");
  ASSERT_FALSE(alice.empty());
  const std::string bob = api().signUp("bob");
  ASSERT_NE(alice, bob);
  // bob logs out first so that one row has a session that existed and ended.
  ASSERT_EQ(code(api().call(bob, {{"do", "logout"}})), 0);

  struct Case {
    const char* what;
    Form form;
    int code;
  } cases[] = {
      {"ping needs no session", {{"do", "ping"}}, 0},
      {"valid session", {{"do", "query_current_user"}, {"session_id", alice}}, 0},
      {"no session", {{"do", "query_current_user"}}, 101},
      {"unknown session", {{"do", "signin"}, {"session_id", "0123abcd"}}, 101},
      {"session after logout", {{"do", "query_current_user"}, {"session_id", bob}}, 101},
      {"unknown action", {{"do", "fly"}, {"session_id", alice}}, 2},
      {"no action", {{"session_id", alice}}, 2},
      {"wrong password",
       {{"do", "login"}, {"name", "alice"}, {"pwd", "pw-bob"}, {"version", "0.0.1"}},
       1},
      {"unknown account",
       {{"do", "login"}, {"name", "carol"}, {"pwd", "pw-carol"}, {"version", "0.0.1"}},
       1},
  };
  for (const Case& c : cases) {
    // The form carries its own session_id where a row needs one.
    const Dictionary<Any> reply = api().call(c.form);
    EXPECT_EQ(code(reply), c.code) << c.what;
    EXPECT_TRUE(reply.contains(u"msg")) << c.what;
  }
  // The account record the client reads.
  const Dictionary<Any> record = user(alice);
  // A new account's nick starts as its name, with 100 coins and not yet signed in.
  EXPECT_EQ(record.get(u"name").toString(), u"alice");
  EXPECT_EQ(record.get(u"nick").toString(), u"alice");
  EXPECT_EQ(record.get(u"coin").toInt(), 100);
  EXPECT_GT(record.get(u"id").toLongLong(), 0);
  EXPECT_FALSE(record.get(u"is_signed").toBool());
}

TEST_F(ApiServerTest, UnusedSessionExpires) {
  // One-second timeout; the three-second sleep with no calls leaves a wide margin past it, after
  // which the same session id gets 101.
  m_options.sessionTimeoutSeconds = 1;
  startServer();
  const std::string alice = api().signUp("alice");
  ASSERT_EQ(code(api().call(alice, {{"do", "query_current_user"}})), 0);
  sleep(3);
  EXPECT_EQ(code(api().call(alice, {{"do", "query_current_user"}})), 101);
  // A fresh login works again.
  EXPECT_EQ(code(api().call(api().login("alice"), {{"do", "query_current_user"}})), 0);
}

// The client opens any "url" of a login reply in the browser and shows any "msg" of a successful
// one: a plain login carries neither, an old client gets its upgrade page, a notice its own page.
TEST_F(ApiServerTest, LoginRepliesCarryAPageOnlyWhenThereIsOne) {
  // With 0.0.2 as the lowest accepted version, versions compare part by part as numbers: "0.0.10"
  // passes though as text it sorts before "0.0.2", "0.1" passes, and "0.0.1" and an empty version
  // get 205. A wrong password with a good version gets a plain 1.
  m_options.minClientVersion = u"0.0.2";
  startServer();
  api().signUp("alice");
  struct Case {
    const char* version;
    const char* pwd;
    int code;
  } cases[] = {{"0.0.1", "pw-alice", 205}, {"", "pw-alice", 205},  {"0.0.2", "pw-alice", 0},
               {"0.0.10", "pw-alice", 0},  {"0.1", "pw-alice", 0}, {"0.0.2", "wrong-pw", 1}};
  for (const Case& c : cases) {
    const Dictionary<Any> reply =
        api().call({{"do", "login"}, {"name", "alice"}, {"pwd", c.pwd}, {"version", c.version}});
    EXPECT_EQ(code(reply), c.code) << c.version;
    // The client reads the newest version even from a refusal.
    EXPECT_EQ(reply.get(u"new_version").toString(), u"0.0.2") << c.version;
    // A session id comes only with code 0; the 205 refusal withholds it just as a wrong password
    // does.
    EXPECT_EQ(reply.contains(u"session_id"), c.code == 0) << c.version;
    // Only the upgrade refusal carries a page: a non-empty message and a url on the server's own
    // loopback address; a plain success has no url and an empty msg.
    if (c.code == 205) {
      EXPECT_FALSE(msg(reply).empty());
      EXPECT_TRUE(reply.get(u"url").toString().startsWith(u"http://127.0.0.1:")) << c.version;
    } else {
      EXPECT_FALSE(reply.contains(u"url")) << c.version;
    }
    if (c.code == 0) {
      EXPECT_EQ(msg(reply), "") << c.version;
    }
  }

  // A notice in the catalogue is shown after every login, with its page.
  stopServer();
  // The catalogue written by the first start is read back, given a login notice and rewritten
  // while the server is stopped; the restart then serves the notice.
  Dictionary<Any> seed;
  ASSERT_TRUE(core::Json::parse(
      String::fromUtf8(core::FileSystem::readFile(m_options.cataloguePath())), &seed));
  Dictionary<Any> notice;
  notice.set(u"msg", Any(u"今晚维护"));
  notice.set(u"url", Any(u"http://127.0.0.1/entry?target=help"));
  seed.set(u"login_notice", Any(notice));
  ASSERT_TRUE(core::FileSystem::writeFile(m_options.cataloguePath(),
                                          core::Json::toText(seed, true).toUtf8()));
  startServer();
  // A current version, so the reply is a plain success whose msg and url are those of the notice.
  const Dictionary<Any> reply =
      api().call({{"do", "login"}, {"name", "alice"}, {"pwd", "pw-alice"}, {"version", "0.0.2"}});
  EXPECT_EQ(code(reply), 0);
  EXPECT_EQ(reply.get(u"msg").toString(), u"今晚维护");
  EXPECT_EQ(reply.get(u"url").toString(), u"http://127.0.0.1/entry?target=help");
}

// Unreadable values and missing keys get HTTP 200 with code 400; a body that yields no action,
// binary or empty, gets code 2 like an unknown action; sizes over the limits are refused at the
// HTTP level with 413 or 431, whose body is not read as JSON here.
TEST_F(ApiServerTest, MalformedRequestsGetErrorReplies) {
  startServer();
  const std::string alice = api().signUp("alice");
  // Each Content-Length is computed from the body the row sends, and "not a form" declares 7, the
  // byte count of its binary body. The 20-digit room id is past the largest signed 64-bit value
  // 9223372036854775807, so it must be refused rather than wrapped. "body too large" declares
  // 200000 bytes but sends only 1000, so its refusal comes from the declared length.
  struct Case {
    const char* what;
    std::string request;
    int status;
    int code;  // checked for 200 answers
  } cases[] = {
      {"GET", "GET /user_api/ HTTP/1.1\r\nHost: x\r\n\r\n", 200, 400},
      {"text instead of a number",
       "POST /user_api/ HTTP/1.1\r\nContent-Length: " +
           std::to_string(std::string("do=query_room&room_id=abc&session_id=" + alice).size()) +
           "\r\n\r\ndo=query_room&room_id=abc&session_id=" + alice,
       200, 400},
      {"number too long",
       "POST /user_api/ HTTP/1.1\r\nContent-Length: " +
           std::to_string(
               std::string("do=query_room&room_id=99999999999999999999&session_id=" + alice)
                   .size()) +
           "\r\n\r\ndo=query_room&room_id=99999999999999999999&session_id=" + alice,
       200, 400},
      {"missing key",
       "POST /user_api/ HTTP/1.1\r\nContent-Length: " +
           std::to_string(std::string("do=exit_room&session_id=" + alice).size()) +
           "\r\n\r\ndo=exit_room&session_id=" + alice,
       200, 400},
      {"not a form", "POST /user_api/ HTTP/1.1\r\nContent-Length: 7\r\n\r\n%%\xff\x01{}]", 200, 2},
      {"empty body", "POST /user_api/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 200, 2},
      {"body too large",
       "POST /user_api/ HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + std::string(1000, 'a'), 413,
       0},
      {"header block too large",
       "POST /user_api/ HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a') +
           "\r\nContent-Length: 7\r\n\r\ndo=ping",
       431, 0},
  };
  // Each row goes over its own raw connection; rows with a non-200 status end after the status
  // check.
  for (const Case& c : cases) {
    const apitest::HttpResult result = apitest::rawExchange(m_port, c.request);
    ASSERT_EQ(result.status, c.status) << c.what << "\n" << result.headers;
    if (c.status != 200) continue;
    Dictionary<Any> reply;
    ASSERT_TRUE(core::Json::parse(String::fromUtf8(result.body), &reply)) << c.what;
    EXPECT_EQ(code(reply), c.code) << c.what << ": " << result.body;
    EXPECT_TRUE(reply.contains(u"msg")) << c.what;
  }
  // Still serving.
  EXPECT_EQ(code(api().call({{"do", "ping"}})), 0);
}

// The default capacity of 5 counts the host, so four guests fill the room. The late user's rows
// run in order and share state: a join card is spent only when asked for on a full room, and
// joining again spends nothing. Two cards at 10 coins each leave 80 of the 100 starting coins, and
// the guest list grows to five, one past what the capacity allows.
TEST_F(ApiServerTest, RoomCapacityCardsAndJoinCards) {
  startServer();
  const std::string host = api().signUp("host");
  const long long room = createRoom(host, "small");
  ASSERT_GT(room, 0);
  EXPECT_EQ(dict(queryRoom(host, room), u"room").get(u"capacity").toInt(), 5);
  for (int i = 0; i < 4; ++i) {
    const std::string guest = api().signUp("guest" + std::to_string(i));
    ASSERT_EQ(code(join(guest, room)), 0) << i;
  }
  const std::string late = api().signUp("late");
  struct Case {
    const char* what;
    std::function<void()> before;
    bool useCard;
    int code;
    int cardsAfter;
  } cases[] = {
      {"full without a card", [] {}, false, 401, 0},
      {"full, card asked for but none held", [] {}, true, 401, 0},
      {"holding a card but not using it", [&] { ASSERT_EQ(buy(late, "room_join_card", 2), 200); },
       false, 401, 2},
      {"using a held card", [] {}, true, 0, 1},
      {"joining again costs nothing", [] {}, true, 0, 1},
  };
  for (const Case& c : cases) {
    // An ASSERT inside a before lambda returns only from that lambda, so later rows still run
    // after it fails.
    c.before();
    EXPECT_EQ(code(join(late, room, "", c.useCard)), c.code) << c.what;
    EXPECT_EQ(user(late).get(u"room_join_card").toInt(), c.cardsAfter) << c.what;
  }
  EXPECT_EQ(user(late).get(u"coin").toInt(), 100 - 2 * 10);
  EXPECT_EQ(list(dict(queryRoom(host, room), u"room"), u"guests").count(), 5);

  // A big room needs a capacity card, which is spent.
  const std::string big = api().signUp("bighost");
  // Without a capacity card a big room is refused; with one, creation gives capacity 8 and leaves
  // 0 cards.
  EXPECT_EQ(createRoom(big, "big", "", true), -1);
  ASSERT_EQ(buy(big, "room_capacity_card", 1), 200);
  const long long bigRoom = createRoom(big, "big", "", true);
  ASSERT_GT(bigRoom, 0);
  EXPECT_EQ(dict(queryRoom(big, bigRoom), u"room").get(u"capacity").toInt(), 8);
  EXPECT_EQ(user(big).get(u"room_capacity_card").toInt(), 0);
}

// Room passwords, what the host and a guest each see of a room, status and ping updates, and how
// leaving, removing and replacing close a room.
TEST_F(ApiServerTest, PasswordsMembershipAndLeaving) {
  startServer();
  const std::string host = api().signUp("host");
  const std::string guest = api().signUp("guest");
  const std::string outsider = api().signUp("outsider");
  const long long room = createRoom(host, "locked", "abc");
  ASSERT_GT(room, 0);
  // The password must match exactly: empty and one letter off both get 1, while a room id far past
  // any created gets 404.
  EXPECT_EQ(code(join(guest, room, "")), 1);
  EXPECT_EQ(code(join(guest, room, "abd")), 1);
  EXPECT_EQ(code(join(guest, room, "abc")), 0);
  EXPECT_EQ(code(join(guest, room + 1000, "abc")), 404);

  // The tunnel key is the host's alone; the public port is for everybody in the room.
  const Dictionary<Any> asHost = dict(queryRoom(host, room), u"room");
  const Dictionary<Any> asGuest = dict(queryRoom(guest, room), u"room");
  // The host alone sees the 32-character tunnel key; a guest reads it empty. Both see the same
  // bind port, the tunnel's control port as connect port and the public host as domain, while a
  // user outside the room gets 1.
  EXPECT_EQ(asHost.get(u"tunnel_key").toString().length(), 32);
  EXPECT_TRUE(asGuest.get(u"tunnel_key").toString().isEmpty());
  EXPECT_TRUE(asHost.get(u"has_pwd").toBool());
  EXPECT_EQ(asGuest.get(u"tunnel_bind_port").toInt(), asHost.get(u"tunnel_bind_port").toInt());
  EXPECT_EQ(asGuest.get(u"tunnel_connect_port").toInt(), m_tunnelPort.load());
  EXPECT_EQ(asGuest.get(u"tunnel_domain").toString(), u"127.0.0.1");
  EXPECT_EQ(dict(asGuest, u"host").get(u"name").toString(), u"host");
  EXPECT_EQ(code(queryRoom(outsider, room)), 1);
  // The room's bind port accepts connections while the room is open.
  EXPECT_TRUE(portAcceptsConnections(asHost.get(u"tunnel_bind_port").toInt()));

  // Status and ping as the hall and the room show them.
  auto update = [&](const std::string& session, int status, int ping) {
    return code(api().call(session, {{"do", "update_room"},
                                     {"room_id", std::to_string(room)},
                                     {"status", std::to_string(status)},
                                     {"ping", std::to_string(ping)}}));
  };
  EXPECT_EQ(update(host, 2, 35), 0);
  EXPECT_EQ(update(guest, 1, 999), 0);  // a guest's ping is not the room's
  EXPECT_EQ(update(outsider, 1, 1), 1);
  const Dictionary<Any> room2 = dict(queryRoom(guest, room), u"room");
  EXPECT_EQ(room2.get(u"ping").toInt(), 35);
  EXPECT_EQ(dict(room2, u"host").get(u"status").toInt(), 2);
  EXPECT_EQ(list(room2, u"guests")[0].as<Dictionary<Any>>().get(u"status").toInt(), 1);
  // -1 filters match any version or tunnel server; a brief's guests counts the players other than
  // the host, 1 here.
  const Array<Any> briefs = list(api().call(host, {{"do", "enum_room_briefs"},
                                                   {"game_version_id", "-1"},
                                                   {"tunnel_server_id", "-1"},
                                                   {"caption", ""},
                                                   {"index", "0"},
                                                   {"limit", "16"}}),
                                 u"room_briefs");
  ASSERT_EQ(briefs.count(), 1);
  const Dictionary<Any>& brief = briefs[0].as<Dictionary<Any>>();
  EXPECT_EQ(brief.get(u"host_status").toInt(), 2);
  EXPECT_EQ(brief.get(u"ping").toInt(), 35);
  EXPECT_EQ(brief.get(u"guests").toInt(), 1);

  // A guest cannot close the room, only leave it; the host leaving closes it.
  const Form roomKey = {{"room_id", std::to_string(room)}};
  // Copies roomKey and adds the action, so each call sends room_id and do.
  auto act = [&](const std::string& session, const char* action) {
    Form form = roomKey;
    form.emplace_back("do", action);
    return code(api().call(session, form));
  };
  // A guest's remove_room gets 1; its first exit succeeds, a second gets 1 as it is no longer a
  // member, and it then cannot query the room. The host's exit closes the room: queries and a
  // later remove_room get 404 and the bind port stops accepting.
  EXPECT_EQ(act(guest, "remove_room"), 1);
  EXPECT_EQ(act(guest, "exit_room"), 0);
  EXPECT_EQ(act(guest, "exit_room"), 1);
  EXPECT_EQ(code(queryRoom(guest, room)), 1);
  EXPECT_EQ(list(dict(queryRoom(host, room), u"room"), u"guests").count(), 0);
  EXPECT_EQ(act(host, "exit_room"), 0);
  EXPECT_EQ(code(queryRoom(host, room)), 404);
  EXPECT_EQ(act(host, "remove_room"), 404);
  EXPECT_FALSE(portAcceptsConnections(asHost.get(u"tunnel_bind_port").toInt()));

  // remove_room by the host closes it too; creating a second room closes the first.
  const long long first = createRoom(host, "first");
  // Creating a second room as the same host closes the first, and ids grow with each creation.
  const long long second = createRoom(host, "second");
  ASSERT_GT(second, first);
  EXPECT_EQ(code(queryRoom(host, first)), 404);
  const long long third = createRoom(host, "third");
  // remove_room by the host closes a room as well.
  EXPECT_EQ(code(api().call(host, {{"do", "remove_room"}, {"room_id", std::to_string(third)}})), 0);
  EXPECT_EQ(code(queryRoom(host, third)), 404);
}

TEST_F(ApiServerTest, RoomsOfSilentHostsDisappear) {
  // A two-second room timeout. Each poll of the wait also queries busy's room as busy, which keeps
  // it, while the guest's own queries of quiet do not keep quiet; quiet must reach 404 within 10 s
  // and its bind port must close.
  m_options.roomTimeoutSeconds = 2;
  startServer();
  const std::string silent = api().signUp("silent");
  const std::string busy = api().signUp("busy");
  const std::string guest = api().signUp("guest");
  const long long quiet = createRoom(silent, "quiet");
  const long long lively = createRoom(busy, "lively");
  ASSERT_GT(quiet, 0);
  ASSERT_GT(lively, 0);
  ASSERT_EQ(code(join(guest, quiet)), 0);
  // The port is read while the room exists, to check afterwards that it was released.
  const int quietPort = dict(queryRoom(silent, quiet), u"room").get(u"tunnel_bind_port").toInt();
  // The guest's polling does not keep the room; the busy host's does keep its own.
  const bool gone = waitUntil(
      [&] {
        api().call(busy, {{"do", "query_room"}, {"room_id", std::to_string(lively)}});
        return code(queryRoom(guest, quiet)) == 404;
      },
      10000);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(portAcceptsConnections(quietPort));
  EXPECT_EQ(code(queryRoom(busy, lively)), 0);
}

// Pins the room range to one port to show that a creation failing for want of a port gives the
// capacity card back, and that the port returns to the range when its room closes.
TEST_F(ApiServerTest, PortRangeExhaustedRefundsTheCard) {
  // One port that was free a moment ago.
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // Binding to port 0 on loopback lets the kernel pick a free port, read back with getsockname;
  // the socket is then closed so a room can take the port, which another program could do first.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
  close(probe);
  // First and last are equal, so the range holds exactly this one port.
  m_options.roomPortFirst = m_options.roomPortLast = ntohs(addr.sin_port);
  startServer();
  const std::string first = api().signUp("first");
  const std::string second = api().signUp("second");
  const long long room = createRoom(first, "only port");
  ASSERT_GT(room, 0);
  ASSERT_EQ(buy(second, "room_capacity_card", 1), 200);
  // The only port is held by "first", so this creation fails and the card bought just before is
  // still there.
  EXPECT_EQ(createRoom(second, "no port left", "", true), -1);
  EXPECT_EQ(user(second).get(u"room_capacity_card").toInt(), 1);
  // The port comes back when the room closes.
  ASSERT_EQ(code(api().call(first, {{"do", "remove_room"}, {"room_id", std::to_string(room)}})), 0);
  // After the removal the single port serves the new room, and this time the card is spent.
  const long long big = createRoom(second, "now", "", true);
  ASSERT_GT(big, 0);
  EXPECT_EQ(dict(queryRoom(second, big), u"room").get(u"tunnel_bind_port").toInt(),
            m_options.roomPortFirst);
  EXPECT_EQ(user(second).get(u"room_capacity_card").toInt(), 0);
}

// A room change that fails half-way leaves everything as it was: the card, the rooms the user
// was in, the tunnel ports. The failures are real ones: triggers installed in the live database
// make SQLite refuse one statement of the change.
TEST_F(ApiServerTest, FailedRoomChangesLeaveNothingHalfDone) {
  // Opens the server's live SQLite file from the test thread; the five-second busy timeout makes
  // these statements wait for the server's locks instead of failing with SQLITE_BUSY.
  startServer();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(m_options.databasePath().toStdString().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  // Runs SQL and expects success, with SQLite's message in the failure output; sqlite3_free
  // accepts a null pointer.
  auto sql = [&](const char* text) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << text << ": " << (error ? error : "");
    sqlite3_free(error);
  };
  // How many ports of the room range the tunnel serves.
  auto servedPorts = [&] {
    // Counts listeners by connecting to each of the 40 ports of the room range, that is, the ports
    // the tunnel holds open for rooms.
    int served = 0;
    for (int port = m_options.roomPortFirst; port <= m_options.roomPortLast; ++port)
      served += portAcceptsConnections(port) ? 1 : 0;
    return served;
  };

  // "full" gets its four guests and "late" hosts "own", so two rooms hold two ports and late holds
  // one card of each kind.
  const std::string host = api().signUp("host");
  const long long full = createRoom(host, "full");
  ASSERT_GT(full, 0);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(code(join(api().signUp("guest" + std::to_string(i)), full)), 0);
  // The late guest hosts a room of its own, which a join would close.
  const std::string late = api().signUp("late");
  const long long own = createRoom(late, "own");
  ASSERT_GT(own, 0);
  ASSERT_EQ(buy(late, "room_join_card", 1), 200);
  ASSERT_EQ(buy(late, "room_capacity_card", 1), 200);
  ASSERT_EQ(servedPorts(), 2);

  // Join: the membership cannot be written.
  sql("CREATE TRIGGER refuse_guest BEFORE INSERT ON players WHEN NEW.is_host = 0 "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  // The trigger refuses only guest rows, so the join fails at its membership write with 500, and
  // the card, late's own room, full's four guests and both ports are as before.
  EXPECT_EQ(code(join(late, full, "", true)), 500);
  EXPECT_EQ(user(late).get(u"room_join_card").toInt(), 1);
  EXPECT_EQ(code(queryRoom(late, own)), 0);
  EXPECT_EQ(list(dict(queryRoom(host, full), u"room"), u"guests").count(), 4);
  EXPECT_EQ(servedPorts(), 2);

  // Create: the host's membership cannot be written; the old room stays, no port is left open.
  sql("CREATE TRIGGER refuse_host BEFORE INSERT ON players WHEN NEW.is_host = 1 "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  // refuse_guest is still installed, but a creation writes a host row, so refuse_host is the one
  // that fires; the capacity card, the old room and the port count survive.
  EXPECT_EQ(createRoom(late, "bigger", "", true), -1);
  EXPECT_EQ(user(late).get(u"room_capacity_card").toInt(), 1);
  EXPECT_EQ(code(queryRoom(late, own)), 0);
  EXPECT_EQ(servedPorts(), 2);

  // Close: the room record cannot be deleted; its players and its port stay.
  sql("CREATE TRIGGER keep_rooms BEFORE DELETE ON rooms "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  // keep_rooms blocks deleting rooms: the host's exit fails with 500 and the room keeps its guests
  // and its port.
  EXPECT_EQ(code(api().call(host, {{"do", "exit_room"}, {"room_id", std::to_string(full)}})), 500);
  EXPECT_EQ(list(dict(queryRoom(host, full), u"room"), u"guests").count(), 4);
  EXPECT_EQ(servedPorts(), 2);

  // Without the triggers the same requests go through, and the card is spent once.
  sql("DROP TRIGGER refuse_guest; DROP TRIGGER refuse_host; DROP TRIGGER keep_rooms");
  // With the triggers gone, the same join spends the one card, closes the room late hosted and
  // frees its port; the host's exit then closes full and the last port.
  EXPECT_EQ(code(join(late, full, "", true)), 0);
  EXPECT_EQ(user(late).get(u"room_join_card").toInt(), 0);
  EXPECT_EQ(code(queryRoom(late, own)), 404);
  EXPECT_EQ(servedPorts(), 1);
  EXPECT_EQ(code(api().call(host, {{"do", "exit_room"}, {"room_id", std::to_string(full)}})), 0);
  EXPECT_EQ(servedPorts(), 0);
  sqlite3_close(db);
}

// Rooms are created oldest to newest in the order listed, so newest first is castle, Deep cave,
// sky island, Cave World.
TEST_F(ApiServerTest, HallFiltersPagesAndRefusesBadRooms) {
  startServer();
  const char* captions[] = {"Cave World", "sky island", "Deep cave", "castle"};
  const char* versions[] = {"1", "1", "2", "2"};
  for (int i = 0; i < 4; ++i) {
    const std::string host = api().signUp("host" + std::to_string(i));
    ASSERT_GT(createRoom(host, captions[i], "", false, versions[i]), 0) << i;
  }
  const std::string viewer = api().signUp("viewer");
  // The caption filter is a case-insensitive substring, so "CAVE" finds Cave World and Deep cave;
  // tunnel server 1 holds every room and 7 none. index is an offset into the rows, not a page
  // number: index 2 with limit 2 skips castle and Deep cave and starts at sky island. total counts
  // all matches whatever index and limit are, so index 8 and limit 0 still report 4.
  struct Case {
    const char* what;
    const char* version;
    const char* server;
    const char* caption;
    const char* index;
    const char* limit;
    int rows;
    int total;
    const char* firstCaption;  // newest first
  } cases[] = {
      {"everything", "-1", "-1", "", "0", "16", 4, 4, "castle"},
      {"one version", "1", "-1", "", "0", "16", 2, 2, "sky island"},
      {"caption text, any case", "-1", "-1", "CAVE", "0", "16", 2, 2, "Deep cave"},
      {"text and version", "1", "-1", "cave", "0", "16", 1, 1, "Cave World"},
      {"our tunnel server", "-1", "1", "", "0", "16", 4, 4, "castle"},
      {"another tunnel server", "-1", "7", "", "0", "16", 0, 0, nullptr},
      {"second page", "-1", "-1", "", "2", "2", 2, 4, "sky island"},
      {"beyond the end", "-1", "-1", "", "8", "16", 0, 4, nullptr},
      {"no rows wanted", "-1", "-1", "", "0", "0", 0, 4, nullptr},
  };
  for (const Case& c : cases) {
    const Dictionary<Any> reply = api().call(viewer, {{"do", "enum_room_briefs"},
                                                      {"game_version_id", c.version},
                                                      {"tunnel_server_id", c.server},
                                                      {"caption", c.caption},
                                                      {"index", c.index},
                                                      {"limit", c.limit}});
    ASSERT_EQ(code(reply), 0) << c.what;
    const Array<Any> rows = list(reply, u"room_briefs");
    EXPECT_EQ(rows.count(), c.rows) << c.what;
    EXPECT_EQ(reply.get(u"total").toInt(), c.total) << c.what;
    if (c.firstCaption && rows.count() > 0) {
      EXPECT_EQ(rows[0].as<Dictionary<Any>>().get(u"caption").toString().toStdString(),
                c.firstCaption)
          << c.what;
    }
  }

  // An unknown version id, a tunnel server that takes no rooms (5 is listed in the catalogue) and
  // a blank caption get 1; a seven-character password gets 1 while the six-character "abc123" of
  // another test is accepted; an unreadable boolean is a format error, 400.
  struct Bad {
    const char* what;
    Form form;
    int code;
  } bad[] = {
      {"unknown version", {{"game_version_id", "99"}, {"tunnel_server_id", "1"}}, 1},
      {"unknown tunnel server", {{"game_version_id", "1"}, {"tunnel_server_id", "5"}}, 1},
      {"empty caption", {{"game_version_id", "1"}, {"tunnel_server_id", "1"}, {"caption", " "}}, 1},
      {"long password",
       {{"game_version_id", "1"}, {"tunnel_server_id", "1"}, {"pwd", "1234567"}},
       1},
      {"odd boolean",
       {{"game_version_id", "1"}, {"tunnel_server_id", "1"}, {"use_room_capacity_card", "maybe"}},
       400},
  };
  for (const Bad& b : bad) {
    Form form = b.form;
    form.emplace_back("do", "create_room");
    bool hasCaption = false;
    // A caption "room" is added only when the row has none, so the blank-caption row keeps its "
    // ".
    for (const auto& field : form) hasCaption = hasCaption || field.first == "caption";
    if (!hasCaption) form.emplace_back("caption", "room");
    EXPECT_EQ(code(api().call(viewer, form)), b.code) << b.what;
  }
}

// Balances past 32 bits (the operator's "give" reaches them) come back whole, not wrapped.
TEST_F(ApiServerTest, BalancesAre64Bit) {
  startServer();
  const std::string alice = api().signUp("alice");
  // A second connection to the running server's database file, written through AccountStore
  // directly. The reads below show that slot 1 of cards holds room join cards and slot 3 nick
  // change cards.
  SqlDatabase db;
  String error;
  ASSERT_TRUE(db.open(m_options.databasePath(), &error)) << error.toStdString();
  AccountStore accounts(&db);
  // 5000000000 exceeds 2^32 = 4294967296 and 3000000000 exceeds the signed 32-bit maximum
  // 2147483647, so either would come back wrong if cut to 32 bits anywhere on the way.
  const long long big = 5000000000LL;  // past 2^32 as well
  const long long cards[4] = {0, big, 0, 3000000000LL};
  ASSERT_TRUE(accounts.grant(u"alice", big, cards, &error)) << error.toStdString();
  const Dictionary<Any> record = user(alice);
  EXPECT_EQ(record.get(u"coin").toLongLong(), big + AccountStore::START_COINS);
  EXPECT_EQ(record.get(u"room_join_card").toLongLong(), big);
  EXPECT_EQ(record.get(u"nick_change_card").toLongLong(), 3000000000LL);
  // Buying spends from the whole balance.
  ASSERT_EQ(buy(alice, "room_join_card", 1), 200);
  // One 10-coin join card comes off the full 64-bit balance.
  EXPECT_EQ(user(alice).get(u"coin").toLongLong(), big + AccountStore::START_COINS - 10);
}

// Signing in gives 10 coins once, taking 100 to 110; a second signin gets 1.
TEST_F(ApiServerTest, AccountSigninNickAndBuying) {
  startServer();
  const std::string alice = api().signUp("alice");
  EXPECT_EQ(code(api().call(alice, {{"do", "signin"}})), 0);
  EXPECT_EQ(code(api().call(alice, {{"do", "signin"}})), 1);
  EXPECT_TRUE(user(alice).get(u"is_signed").toBool());
  EXPECT_EQ(user(alice).get(u"coin").toInt(), 110);

  const Form rename = {{"do", "modify_current_user_nick"}, {"nick", "小爱"}};
  // Renaming is refused while no nick change card is held.
  EXPECT_EQ(code(api().call(alice, rename)), 1);  // no card yet
  ASSERT_EQ(buy(alice, "nick_change_card", 1), 200);
  // A blank nick is refused without spending the card, which the following rename then uses.
  EXPECT_EQ(code(api().call(alice, {{"do", "modify_current_user_nick"}, {"nick", "  "}})), 1);
  EXPECT_EQ(code(api().call(alice, rename)), 0);
  const Dictionary<Any> record = user(alice);
  EXPECT_EQ(record.get(u"nick").toString(), u"小爱");
  EXPECT_EQ(record.get(u"nick_change_card").toInt(), 0);
  // 110 coins less the nick card's price leave 80, so that card costs 30.
  EXPECT_EQ(record.get(u"coin").toInt(), 80);

  // Three nick cards at 30 would cost 90 of the 80 held, so 400; "coin" is no card, and a missing
  // count or a missing account also gives 400. The last row buys without a session, by name and
  // password: two global chat cards for 10 coins in all, leaving 70.
  struct Case {
    const char* what;
    Form form;
    int status;
  } cases[] = {
      {"too expensive", {{"session_id", alice}, {"card", "nick_change_card"}, {"count", "3"}}, 400},
      {"unknown card", {{"session_id", alice}, {"card", "coin"}, {"count", "1"}}, 400},
      {"no count", {{"session_id", alice}, {"card", "room_join_card"}}, 400},
      {"no account", {{"card", "room_join_card"}, {"count", "1"}}, 400},
      {"by name and password",
       {{"name", "alice"}, {"pwd", "pw-alice"}, {"card", "global_chat_card"}, {"count", "2"}},
       200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apitest::postForm(m_port, "/entry?target=buy", c.form).status, c.status) << c.what;
  EXPECT_EQ(user(alice).get(u"coin").toInt(), 70);
  EXPECT_EQ(user(alice).get(u"global_chat_card").toInt(), 2);
}

// Each page must answer with the given status and contain its marker text; an unknown target, a
// missing target and another path get the not-found page, and "/" serves the home page.
TEST_F(ApiServerTest, SitePages) {
  startServer();
  struct Case {
    const char* path;
    int status;
    const char* contains;
  } cases[] = {
      {"/entry?target=home", 200, "Vantorel"},
      {"/entry?target=bbs&ref=client_v0.0.1&user=a&session_id=x", 200, "社区"},
      {"/entry?target=help", 200, "帮助"},
      {"/entry?target=forgot&ref=client_v0.0.1", 200, "密码"},
      {"/entry?target=publish_map", 200, "地图"},
      {"/entry?target=reg&ref=client_v0.0.1", 200, "name=\"pwd2\""},
      {"/entry?target=buy", 200, "name=\"pwd\""},
      {"/", 200, "Vantorel"},
      {"/entry?target=admin", 404, "不存在"},
      {"/entry", 404, "不存在"},
      {"/secret?target=home", 404, "不存在"},
  };
  for (const Case& c : cases) {
    const apitest::HttpResult result = apitest::get(m_port, c.path);
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_NE(result.body.find(c.contains), std::string::npos) << c.path << "\n" << result.body;
  }

  // A taken name, different passwords, a three-character password and a name with a space are
  // refused with 400, while the seven-character "secret1" passes; the nick "<b>" is stored as
  // typed.
  struct Reg {
    const char* what;
    Form form;
    int status;
  } regs[] = {
      {"fine",
       {{"name", "new_user"}, {"pwd", "secret1"}, {"pwd2", "secret1"}, {"nick", "<b>"}},
       200},
      {"taken", {{"name", "new_user"}, {"pwd", "secret1"}, {"pwd2", "secret1"}}, 400},
      {"mismatch", {{"name", "other"}, {"pwd", "secret1"}, {"pwd2", "secret2"}}, 400},
      {"short password", {{"name", "other"}, {"pwd", "abc"}, {"pwd2", "abc"}}, 400},
      {"bad name", {{"name", "a b"}, {"pwd", "secret1"}, {"pwd2", "secret1"}}, 400},
  };
  for (const Reg& r : regs)
    EXPECT_EQ(apitest::postForm(m_port, "/entry?target=reg", r.form).status, r.status) << r.what;
  const Dictionary<Any> login =
      api().call({{"do", "login"}, {"name", "new_user"}, {"pwd", "secret1"}, {"version", "0.0.1"}});
  ASSERT_EQ(code(login), 0);
  const std::string session = login.get(u"session_id").toString().toStdString();
  EXPECT_EQ(user(session).get(u"nick").toString(), u"<b>");
  // The nick is shown escaped on the buy page.
  const apitest::HttpResult page = apitest::get(m_port, "/entry?target=buy&session_id=" + session);
  // The buy page escapes the nick as HTML, so "&lt;b&gt;" appears and the raw tag followed by the
  // page's next text does not.
  EXPECT_NE(page.body.find("&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>，"), std::string::npos);
}

// Room messages need membership and global ones a global chat card, one card per message; blank
// text gets 1 and an unknown type 400.
TEST_F(ApiServerTest, ChatVisibility) {
  startServer();
  const std::string host = api().signUp("host");
  const std::string guest = api().signUp("guest");
  const std::string outsider = api().signUp("outsider");
  const long long room = createRoom(host, "chat");
  ASSERT_EQ(code(join(guest, room)), 0);
  ASSERT_EQ(buy(guest, "global_chat_card", 1), 200);

  EXPECT_EQ(code(send(outsider, 1, room, "let me in")), 1);  // not a member
  EXPECT_EQ(code(send(outsider, 0, -1, "hello all")), 1);    // no card
  EXPECT_EQ(code(send(host, 1, room, " \r\n ")), 1);         // nothing to say
  EXPECT_EQ(code(send(host, 2, room, "what")), 400);
  ASSERT_EQ(code(send(host, 1, room, "room one")), 0);
  // Sent with a room id, type 0 still goes to everyone, and it uses up the guest's single card.
  ASSERT_EQ(code(send(guest, 0, room, "global one")), 0);
  EXPECT_EQ(user(guest).get(u"global_chat_card").toInt(), 0);
  EXPECT_EQ(code(send(guest, 0, room, "global two")), 1);  // the card is spent

  // Logged in after those two: a first poll with -1 sees nothing of them.
  const std::string late = api().signUp("late");
  // late joins and buys a card before the host's second room message and late's own global one.
  ASSERT_EQ(code(join(late, room)), 0);
  ASSERT_EQ(buy(late, "global_chat_card", 1), 200);
  ASSERT_EQ(code(send(host, 1, room, "room two")), 0);
  ASSERT_EQ(code(send(late, 0, -1, "global late")), 0);

  // Every user polls from -1 until the poll fails, as the client does.
  struct Case {
    const char* who;
    std::string session;
    std::vector<std::string> seen;
  } cases[] = {
      {"host", host, {"room one", "global one", "room two", "global late"}},
      {"guest", guest, {"room one", "global one", "room two", "global late"}},
      {"outsider", outsider, {"global one", "global late"}},
      {"late member", late, {"room two", "global late"}},
  };
  // Each user polls from -1 at most ten times, stopping at the first non-zero code, and ids must
  // grow strictly. host and guest see all four messages, the outsider only the global ones, late
  // only the two sent after it signed up.
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    long long last = -1;
    for (int i = 0; i < 10; ++i) {
      const Dictionary<Any> reply = recv(c.session, last, room);
      if (code(reply) != 0) break;
      const Dictionary<Any>& message = dict(reply, u"chat_message");
      ASSERT_GT(message.get(u"id").toLongLong(), last) << c.who;
      last = message.get(u"id").toLongLong();
      seen.push_back(message.get(u"content").toString().toStdString());
      // The fields of one known room message are checked along the way.
      if (seen.back() == "room one") {
        EXPECT_EQ(message.get(u"type").toInt(), 1);
        EXPECT_EQ(message.get(u"room_id").toLongLong(), room);
        EXPECT_EQ(message.get(u"sender_nick").toString(), u"host");
      }
    }
    EXPECT_EQ(seen, c.seen) << c.who;
  }
  // A member who left no longer reads the room.
  ASSERT_EQ(code(api().call(guest, {{"do", "exit_room"}, {"room_id", std::to_string(room)}})), 0);
  ASSERT_EQ(code(send(host, 1, room, "room three")), 0);
  // From 0 the guest gets the first message after id 0 that it may still read; whatever that is,
  // it must not be the room message sent after it left.
  const Dictionary<Any> after = recv(guest, 0, room);
  EXPECT_NE(dict(after, u"chat_message").get(u"content").toString(), u"room three");
  // Sending to the room it left is refused as well.
  EXPECT_EQ(code(send(guest, 1, room, "still here?")), 1);
}

// Version download and upgrade addresses, tunnel servers, broadcasts, map pages and the upgrade
// tree of a fresh catalogue, checked against this process's file and API servers.
TEST_F(ApiServerTest, CatalogueAddressesPointAtTheFileServer) {
  startServer();
  const std::string alice = api().signUp("alice");
  const std::string files = "http://127.0.0.1:" + std::to_string(m_filesPort.load()) + "/";
  const Array<Any> versions =
      list(api().call(alice, {{"do", "enum_game_versions"}}), u"game_versions");
  ASSERT_GE(versions.count(), 1);
  for (const Any& version : versions) {
    const Dictionary<Any>& record = version.as<Dictionary<Any>>();
    EXPECT_EQ(record.get(u"download_url").toString().toStdString().rfind(files, 0), 0u);
    EXPECT_EQ(record.get(u"upgrade_url").toString().toStdString().rfind(files, 0), 0u);
  }
  // The tunnel servers of a fresh catalogue: this process's tunnel under two names, and one of
  // each failure the client's delay table shows. Rooms are taken by this service's own only.
  const Array<Any> servers =
      list(api().call(alice, {{"do", "enum_tunnel_servers"}}), u"tunnel_servers");
  // The five tunnel servers come in id order, so entry id − 1 is read. Ids 1 and 2 are this
  // process's tunnel and listen; 3, 4 and 5 name ports where nothing answers (1 and 7001), and
  // only 1 and 2 take rooms. A room's tunnel_domain is the domain of the server it was created on.
  struct Server {
    long long id;
    bool active;
    const char* domain;
    int port;  // 0: this process's tunnel
    bool takesRooms;
  } expected[] = {{1, true, "127.0.0.1", 0, true},
                  {2, true, "localhost", 0, true},
                  {3, false, "127.0.0.1", 1, false},
                  {4, true, "no-such-host.invalid", 7001, false},
                  {5, true, "127.0.0.1", 1, false}};
  ASSERT_EQ(servers.count(), 5);
  for (const Server& e : expected) {
    SCOPED_TRACE("tunnel server " + std::to_string(e.id));
    // The cast to int is needed because ids are long long and the array is indexed by int.
    const Dictionary<Any>& server = servers[static_cast<int>(e.id - 1)].as<Dictionary<Any>>();
    EXPECT_EQ(server.get(u"id").toLongLong(), e.id);
    EXPECT_EQ(server.get(u"is_active").toBool(), e.active);
    EXPECT_EQ(server.get(u"domain").toString().toStdString(), e.domain);
    const int port = e.port ? e.port : m_tunnelPort.load();
    EXPECT_EQ(server.get(u"connect_port").toInt(), port);
    EXPECT_EQ(portAcceptsConnections(port), e.port == 0);
    EXPECT_FALSE(server.contains(u"own_tunnel"));
    // Each creation by alice closes her previous room, so rooms do not pile up across rows.
    const long long room = createRoom(alice, "line", "", false, "1", std::to_string(e.id));
    EXPECT_EQ(room > 0, e.takesRooms);
    if (room > 0) {
      EXPECT_EQ(dict(queryRoom(alice, room), u"room").get(u"tunnel_domain").toString(),
                server.get(u"domain").toString());
    }
  }
  // A fresh data folder announces pages of the service's own site, each of which exists.
  const Array<Any> broadcasts = list(api().call(alice, {{"do", "load_broadcasts"}}), u"broadcasts");
  // At least two broadcasts; each url must lie under this API server's /entry?target= and its page
  // must answer 200 when fetched by path.
  EXPECT_GE(broadcasts.count(), 2);
  const std::string site = "http://127.0.0.1:" + std::to_string(m_port.load());
  for (const Any& item : broadcasts) {
    const Dictionary<Any>& broadcast = item.as<Dictionary<Any>>();
    const std::string url = broadcast.get(u"url").toString().toStdString();
    EXPECT_FALSE(broadcast.get(u"title").toString().isEmpty());
    EXPECT_TRUE(broadcast.get(u"color").toString().startsWith(u"#")) << url;
    ASSERT_EQ(url.rfind(site + "/entry?target=", 0), 0u) << url;
    EXPECT_EQ(apitest::get(m_port, url.substr(site.size())).status, 200) << url;
  }
  const Array<Any> types =
      list(api().call(alice, {{"do", "enum_game_map_types"}}), u"game_map_types");
  ASSERT_GE(types.count(), 1);
  const Dictionary<Any> maps = api().call(alice, {{"do", "enum_game_maps"},
                                                  {"type", types[0].toString().toStdString()},
                                                  {"index", "0"},
                                                  {"limit", "10"}});
  // For the first map type, total must equal the rows returned, which holds while that type has at
  // most 10 maps.
  EXPECT_EQ(maps.get(u"total").toInt(), list(maps, u"game_maps").count());
  // An empty type matches every type; index 1 with limit 10 returning 10 rows needs at least 11
  // maps.
  const Dictionary<Any> all =
      api().call(alice, {{"do", "enum_game_maps"}, {"type", ""}, {"index", "1"}, {"limit", "10"}});
  EXPECT_EQ(list(all, u"game_maps").count(), 10);
  const Dictionary<Any> last =
      api().call(alice, {{"do", "enum_game_maps"}, {"type", ""}, {"index", "30"}, {"limit", "12"}});
  // From index 30 with limit 12 the rows are total − 30, so the catalogue holds between 30 and 42
  // maps; with 34 the reply would hold 4.
  EXPECT_EQ(list(last, u"game_maps").count(), last.get(u"total").toInt() - 30);

  // The upgrade tree the seed put in place, with its file list, is served.
  const apitest::HttpResult index = apitest::get(m_filesPort, "/upgrade/index.json");
  // The seeded upgrade tree's index lists readme.txt, which the file server serves as well.
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("readme.txt"), std::string::npos);
  EXPECT_EQ(apitest::get(m_filesPort, "/upgrade/readme.txt").status, 200);
}

// The demo map store of a fresh data folder: enough maps of several types for the store's pages,
// each with a picture, a description and an archive that the client's own unpack command turns
// into a world folder. The archives and level files are checked by the system's unzip and gzip.
TEST_F(ApiServerTest, DemoMapsAreServedWhole) {
  // A limit of 100 returns all of at least 30 maps, and total must match that count.
  startServer();
  const std::string alice = api().signUp("alice");
  const Array<Any> types =
      list(api().call(alice, {{"do", "enum_game_map_types"}}), u"game_map_types");
  EXPECT_GE(types.count(), 3);
  const Dictionary<Any> reply =
      api().call(alice, {{"do", "enum_game_maps"}, {"type", ""}, {"index", "0"}, {"limit", "100"}});
  const Array<Any> maps = list(reply, u"game_maps");
  ASSERT_GE(maps.count(), 30);
  EXPECT_EQ(reply.get(u"total").toInt(), maps.count());
  const std::string files = "http://127.0.0.1:" + std::to_string(m_filesPort.load());
  // Checks that a map's address is on the file server and returns the path after the host part,
  // for fetching with apitest::get.
  auto path = [&](const Dictionary<Any>& map, const char16_t* key) {
    const std::string url = map.get(key).toString().toStdString();
    EXPECT_EQ(url.rfind(files + "/", 0), 0u) << url;
    return url.substr(files.size());
  };
  std::set<std::string> typesUsed;
  int rich = 0, plain = 0, sevenLine = 0;
  std::set<std::string> captions;
  // The game version's saves folder, into which the client unpacks.
  ASSERT_TRUE(core::FileSystem::makeDirectories(String::fromUtf8((m_dir + "/saves").c_str())));
  for (const Any& item : maps) {
    const Dictionary<Any>& map = item.as<Dictionary<Any>>();
    const std::string caption = map.get(u"caption").toString().toStdString();
    SCOPED_TRACE(caption);
    // The caption becomes a folder name under saves, so captions must be unique and free of
    // characters that file systems refuse in names.
    EXPECT_TRUE(captions.insert(caption).second);
    EXPECT_EQ(caption.find_first_of("/\\:*?\"<>|"), std::string::npos);
    const std::string type = map.get(u"type").toString().toStdString();
    typesUsed.insert(type);
    bool typeListed = false;
    for (const Any& t : types) typeListed = typeListed || t.toString().toStdString() == type;
    EXPECT_TRUE(typeListed) << type;
    const std::string versions = map.get(u"version_numbers").toString().toStdString();
    EXPECT_FALSE(versions.empty());
    // Counts maps whose version_numbers mention the 1.7 line.
    sevenLine += versions.find("1.7.*") != std::string::npos ? 1 : 0;

    const apitest::HttpResult picture = apitest::get(m_filesPort, path(map, u"img_main_url"));
    EXPECT_EQ(picture.status, 200);
    // The picture must begin with the 8-byte PNG file signature.
    EXPECT_EQ(picture.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // The description must name the map; it counts as rich when it begins with "<html", else as
    // plain.
    const apitest::HttpResult desc = apitest::get(m_filesPort, path(map, u"desc_url"));
    EXPECT_EQ(desc.status, 200);
    EXPECT_NE(desc.body.find(caption), std::string::npos);
    (desc.body.rfind("<html", 0) == 0 ? rich : plain) += 1;

    // The client unpacks the archive with "unzip -o ARCHIVE -d saves/CAPTION".
    const apitest::HttpResult archive = apitest::get(m_filesPort, path(map, u"download_url"));
    // The archive goes to one file reused for every map, is tested with unzip -t and then
    // extracted into saves/CAPTION with overwriting, as the client does.
    ASSERT_EQ(archive.status, 200);
    const std::string zipPath = m_dir + "/map.zip";
    const std::string world = m_dir + "/saves/" + caption;
    ASSERT_TRUE(core::FileSystem::writeFile(
        String::fromUtf8(zipPath.c_str()),
        core::Binary(archive.body.data(), static_cast<int>(archive.body.size()))));
    ASSERT_EQ(std::system(("unzip -tq '" + zipPath + "' >/dev/null && unzip -oq '" + zipPath +
                           "' -d '" + world + "'")
                              .c_str()),
              0);
    // Each extracted world needs its icon.png.
    EXPECT_TRUE(core::FileSystem::fileExists(String::fromUtf8((world + "/icon.png").c_str())));
    // level.dat: a whole gzip member whose tags name the world after the map.
    ASSERT_EQ(std::system(("gzip -t < '" + world + "/level.dat'").c_str()), 0);
    const std::string unpacked = world + "/level.txt";
    ASSERT_EQ(std::system(("gzip -dc < '" + world + "/level.dat' > '" + unpacked + "'").c_str()),
              0);
    const core::Binary level = core::FileSystem::readFile(String::fromUtf8(unpacked.c_str()));
    // The string is built with an explicit length so the NUL bytes in the tag data are kept.
    const std::string tags(reinterpret_cast<const char*>(level.data()), level.length());
    // The first ten bytes must equal a fixed prefix; that std::string is built with an explicit
    // length of 10, since a literal alone would end at its first NUL.
    EXPECT_EQ(tags.compare(0, 10,
                           std::string("\x0a\x00\x00\x0a\x00\x04"
                                       "Data",
                                       10)),
              0);
    EXPECT_NE(tags.find("LevelName"), std::string::npos);
    EXPECT_NE(tags.find(caption), std::string::npos);
  }
  // Across the store: at least three types in use, more HTML descriptions than plain ones but at
  // least one plain, and at least one map for the 1.7 line.
  EXPECT_GE(typesUsed.size(), 3u);
  EXPECT_GT(rich, plain);
  EXPECT_GT(plain, 0);
  EXPECT_GT(sevenLine, 0);
}

TEST_F(ApiServerTest, EveryLoginCostsOnePasswordHash) {
  // The stand-in for a missing account is a well-formed hash, so its check does the full work.
  EXPECT_TRUE(PasswordHash::verify(PasswordHash::DUMMY, u"no-such-account"));
  startServer();
  ASSERT_FALSE(api().signUp("alice").empty());
  struct Case {
    const char* what;
    const char* name;
    const char* pwd;
    int code;
  } cases[] = {
      {"unknown name", "nobody", "pw-alice", 1},
      {"wrong password", "alice", "pw-nobody", 1},
      {"right password", "alice", "pw-alice", 0},
  };
  // workCount must grow by exactly one for each login: an unknown name, a wrong password and the
  // right one cost the same hashing work, so that work does not tell whether a name exists.
  for (const Case& c : cases) {
    const long long before = PasswordHash::workCount();
    const Dictionary<Any> reply =
        api().call({{"do", "login"}, {"name", c.name}, {"pwd", c.pwd}, {"version", "0.0.1"}});
    EXPECT_EQ(code(reply), c.code) << c.what;
    EXPECT_EQ(PasswordHash::workCount() - before, 1) << c.what;
  }
}

// Windows of 600000 ms, ten minutes, so none run out during the test: 3 failures per account and
// address, 6 per address, 4 per account, 2 room password tries per user and 4 registrations per
// address.
TEST_F(ApiServerTest, GuessingIsLimited) {
  m_options.loginPerAccountAndAddress = {3, 600000};
  m_options.loginPerAddress = {6, 600000};
  m_options.loginPerAccount = {4, 600000};
  m_options.loginSlowMs = 600000;
  m_options.roomPasswordPerUser = {2, 600000};
  m_options.registerPerAddress = {4, 600000};
  startServer();
  const std::string alice = api().signUp("alice");
  const std::string bob = api().signUp("bob");
  const std::string host = api().signUp("host");
  const std::string guest = api().signUp("guest");
  ASSERT_FALSE(guest.empty());
  auto login = [this](const std::string& name, const std::string& pwd) {
    return api().call({{"do", "login"}, {"name", name}, {"pwd", pwd}, {"version", "0.0.1"}});
  };
  // The fragment that the limit refusals contain, searched for in their messages.
  const std::string limited = "次数过多";

  // Per account: three wrong passwords, then even the right one waits; others are not held.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(msg(login("alice", "wrong-" + std::to_string(i))), "用户名或密码错误");
  // The fourth try, with the right password, is still refused with the limit message and without a
  // session.
  Dictionary<Any> reply = login("alice", "pw-alice");
  EXPECT_EQ(code(reply), 1);
  EXPECT_NE(msg(reply).find(limited), std::string::npos) << msg(reply);
  EXPECT_FALSE(reply.contains(u"session_id"));
  // bob's count is his own, so his login works.
  EXPECT_EQ(code(login("bob", "pw-bob")), 0);
  // Per address: unknown names count like known ones; the address is then held for everyone,
  // on the buy page as well.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(code(login("nobody" + std::to_string(i), "x-secret")), 1);
  // After three unknown names the loopback address is over its limit, so even bob is refused, and
  // the buy page's name-and-password form meets the same limit with 400.
  reply = login("bob", "pw-bob");
  EXPECT_NE(msg(reply).find(limited), std::string::npos) << msg(reply);
  const apitest::HttpResult buyPage = apitest::postForm(
      m_port, "/entry?target=buy",
      {{"name", "bob"}, {"pwd", "pw-bob"}, {"card", "room_join_card"}, {"count", "1"}});
  EXPECT_EQ(buyPage.status, 400);
  EXPECT_NE(buyPage.body.find(limited), std::string::npos);
  // A session goes on working.
  EXPECT_EQ(code(api().call(alice, {{"do", "query_current_user"}})), 0);

  // A stranger elsewhere pushes alice's name past its ceiling: the stranger is slowed (refused
  // before the per-address count runs out), while alice from an address of her own gets in.
  const ApiClient stranger(m_port, "127.0.0.3");
  // Like login, but from a client made with an address of its own, so its attempts are not counted
  // against 127.0.0.1.
  auto loginFrom = [](const ApiClient& from, const std::string& name, const std::string& pwd) {
    return from.call({{"do", "login"}, {"name", name}, {"pwd", pwd}, {"version", "0.0.1"}});
  };
  EXPECT_EQ(msg(loginFrom(stranger, "alice", "guess-1")), "用户名或密码错误");
  EXPECT_EQ(msg(loginFrom(stranger, "alice", "guess-2")), "用户名或密码错误");
  reply = loginFrom(stranger, "alice", "guess-3");
  EXPECT_NE(msg(reply).find(limited), std::string::npos) << msg(reply);
  reply = loginFrom(ApiClient(m_port, "127.0.0.2"), "alice", "pw-alice");
  EXPECT_EQ(code(reply), 0) << msg(reply);
  EXPECT_FALSE(reply.get(u"session_id").toString().isEmpty());

  // Room passwords, per user and room.
  const long long room = createRoom(host, "locked", "abc123");
  ASSERT_GT(room, 0);
  // Two wrong room passwords use up the guest's tries, so the right one is then refused; bob's
  // tries are his own and he joins.
  EXPECT_EQ(msg(join(guest, room, "wrong1")), "房间密码错误");
  EXPECT_EQ(msg(join(guest, room, "wrong2")), "房间密码错误");
  reply = join(guest, room, "abc123");
  EXPECT_EQ(code(reply), 1);
  EXPECT_NE(msg(reply).find(limited), std::string::npos) << msg(reply);
  EXPECT_EQ(code(join(bob, room, "abc123")), 0);

  // Registrations from one address.
  const apitest::HttpResult fifth = apitest::postForm(
      m_port, "/entry?target=reg", {{"name", "fifth"}, {"pwd", "secret1"}, {"pwd2", "secret1"}});
  // With four registrations allowed per address, this one after the four sign-ups above is refused
  // with the registration limit message.
  EXPECT_EQ(fifth.status, 400);
  EXPECT_NE(fifth.body.find("注册过于频繁"), std::string::npos);
}

TEST_F(ApiServerTest, FormValuesAreReadStrictly) {
  startServer();
  const std::string alice = api().signUp("alice");
  ASSERT_FALSE(alice.empty());
  auto post = [this](const std::string& body) {
    return apitest::rawExchange(m_port, "POST /user_api/ HTTP/1.1\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // A NUL in a value is refused, not cut off.
  const char raw[] = "do=login&name=alice&pwd=pw-alice\0anything&version=0.0.1";
  // sizeof raw − 1 drops only the literal's closing NUL and keeps the one inside the body.
  const std::string withNul(raw, sizeof raw - 1);
  // A NUL in a value, percent-encoded or raw, gets code 400 and no session, instead of a login
  // with the password cut short at the NUL.
  for (const std::string& body :
       {std::string("do=login&name=alice&pwd=pw-alice%00anything&version=0.0.1"), withNul}) {
    const apitest::HttpResult result = post(body);
    ASSERT_EQ(result.status, 200);
    Dictionary<Any> reply;
    ASSERT_TRUE(core::Json::parse(String::fromUtf8(result.body), &reply));
    EXPECT_EQ(code(reply), 400) << result.body;
    EXPECT_FALSE(reply.contains(u"session_id"));
  }
  // The same holds for a NUL in the page address's session id.
  EXPECT_EQ(apitest::get(m_port, "/entry?target=buy&session_id=" + alice + "%00x").status, 400);

  // Numbers on the buy page are plain decimals.
  for (const char* count : {"1e3", " 2", "2x", "0x10", ""}) {
    // An exponent, a leading space, trailing text, hex and an empty count are each refused with
    // 400, and the balance stays at 100.
    EXPECT_EQ(
        apitest::postForm(m_port, "/entry?target=buy",
                          {{"session_id", alice}, {"card", "room_join_card"}, {"count", count}})
            .status,
        400)
        << count;
  }
  EXPECT_EQ(user(alice).get(u"coin").toInt(), 100);  // what a new account starts with
  // A plain "2" then buys.
  EXPECT_EQ(buy(alice, "room_join_card", 2), 200);
  EXPECT_EQ(user(alice).get(u"room_join_card").toInt(), 2);

  // A name and password in the page's address are not read.
  const apitest::HttpResult page =
      apitest::get(m_port, "/entry?target=buy&name=alice&pwd=pw-alice");
  // The page answers 200 but without the line showing an account's coins, so the name and password
  // in the query were not used.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("您现有金币"), std::string::npos);

  // Direction marks are taken out of what others see: nicks, captions, chat.
  const std::string marks = "\u202E\u2066\u200F\u061C";
  // The marks are U+202E, U+2066, U+200F and U+061C, Unicode direction controls; the registration
  // is accepted and the marks are removed from the nick, leaving "gpj.exe".
  ASSERT_EQ(apitest::postForm(m_port, "/entry?target=reg",
                              {{"name", "mallory"},
                               {"pwd", "pw-mallory"},
                               {"pwd2", "pw-mallory"},
                               {"nick", marks + "gpj.exe" + marks}})
                .status,
            200);
  const std::string mallory = api().login("mallory");
  EXPECT_EQ(user(mallory).get(u"nick").toString(), u"gpj.exe");
  // The caption and chat text lose the marks the same way.
  const long long room = createRoom(mallory, marks + "room");
  ASSERT_GT(room, 0);
  EXPECT_EQ(dict(queryRoom(mallory, room), u"room").get(u"caption").toString(), u"room");
  ASSERT_EQ(code(send(mallory, 1, room, "hi" + marks + "there")), 0);
  EXPECT_EQ(dict(recv(mallory, -1, room), u"chat_message").get(u"content").toString(), u"hithere");
  // Marks alone are no text.
  EXPECT_EQ(code(send(mallory, 1, room, marks)), 1);
}

TEST_F(ApiServerTest, DataFilesArePrivateAndSessionsAreDigests) {
  startServer();
  std::string session = api().signUp("alice");
  ASSERT_FALSE(session.empty());
  stopServer();
  // Files of an older version: readable by everyone, with a session stored as its text.
  const std::string database = m_dir + "/vantorel.sqlite3";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  // One session row per user with its token stored as plain text; only alice exists, so this adds
  // one row.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO sessions (token, user_id, last_seen, chat_mark) "
                         "SELECT 'plain0123456789abcdef0123456789abcdef01234567', id, "
                         "strftime('%s','now'), 0 FROM users",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Loosens the modes of the folder and database files; chmod of a -wal or -shm file that does not
  // exist fails and is ignored.
  chmod(m_dir.c_str(), 0755);
  for (const char* suffix : {"", "-wal", "-shm"}) chmod((database + suffix).c_str(), 0644);

  startServer();
  auto mode = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  };
  // After the restart the folder is 0700 and the database 0600, and the WAL and shared-memory
  // files are 0600 too when present.
  EXPECT_EQ(mode(m_dir), 0700);
  EXPECT_EQ(mode(database), 0600);
  session = api().login("alice");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(code(api().call(session, {{"do", "query_current_user"}})), 0);
  for (const char* suffix : {"-wal", "-shm"}) {
    const int found = mode(database + suffix);
    if (found >= 0) {
      EXPECT_EQ(found, 0600) << suffix;
    }
  }
  // The token stored as plain text no longer opens a session.
  EXPECT_EQ(code(api().call("plain0123456789abcdef0123456789abcdef01234567",
                            {{"do", "query_current_user"}})),
            101);

  // The database holds neither the session's text nor the old plain one.
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  // No stored token equals the session id the client holds and none is the plain one, and exactly
  // two rows remain: those of the sign-up and of the new login, with the plain row gone.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT token FROM sessions", -1, &query, nullptr), SQLITE_OK);
  int rows = 0;
  while (sqlite3_step(query) == SQLITE_ROW) {
    const std::string token = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    EXPECT_NE(token, session);
    EXPECT_EQ(token.find("plain"), std::string::npos);
    ++rows;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  EXPECT_EQ(rows, 2);  // the sessions of the two logins
}

TEST_F(ApiServerTest, LoginFloodOnOneConnectionDoesNotHoldOthers) {
  m_options.loginPerAddress = {0, 0};  // every login of the flood is checked
  m_options.loginPerAccountAndAddress = {0, 0};
  m_options.loginPerAccount = {0, 0};
  startServer();
  const std::string alice = api().signUp("alice");
  ASSERT_FALSE(alice.empty());
  // 150 logins for unknown names are joined into one buffer of pipelined requests and sent in one
  // call on one connection.
  const int floodCount = 150;
  std::string flood;
  for (int i = 0; i < floodCount; ++i) {
    const std::string body = "do=login&name=nobody" + std::to_string(i) + "&pwd=guess&version=1";
    flood += "POST /user_api/ HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
  }
  const long long before = PasswordHash::workCount();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_port.load()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // MSG_NOSIGNAL keeps a dropped connection from raising SIGPIPE; the whole buffer must go out in
  // this one call.
  ASSERT_EQ(::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(flood.size()));
  // Waits until the first of the flood's hashes has run, so the next calls arrive while the rest
  // are still queued.
  ASSERT_TRUE(waitUntil([&] { return PasswordHash::workCount() > before; }, 10000));
  // Another user is answered while the flood's checks are still going on, not after them.
  EXPECT_EQ(code(api().call(alice, {{"do", "query_current_user"}})), 0);
  EXPECT_EQ(code(api().call({{"do", "ping"}})), 0);
  // Fewer than 150 hashes are done once both other answers came, so those users were served before
  // the flood finished.
  EXPECT_LT(PasswordHash::workCount() - before, floodCount);
  // The flood's own answers come in order as its checks finish.
  char buf[4096];
  // A ten-second receive timeout, so a missing answer fails the check instead of hanging the test.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  // Closing with checks still queued leaves nothing behind (their late answers are dropped).
  close(fd);
  // After the close with checks still queued, the server still answers.
  EXPECT_EQ(code(api().call({{"do", "ping"}})), 0);
}

}  // namespace
}  // namespace server
}  // namespace gt
