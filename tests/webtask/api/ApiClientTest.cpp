// The user API client against a scripted loopback server: the request keys of every action,
// the session rules, transport failures, and how lists and records are read from replies,
// including replies a real service would not send.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/util/Clock.h"
#include "net/http/URL.h"
#include "tests/util/ScriptedHttpServer.h"
#include "webtask/api/ApiClient.h"

namespace webtask {
namespace {

using gt::core::Array;
using gt::core::String;
using gt::net::HttpRequest;
using gt::net::URL;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;

using Form = std::map<std::string, std::string>;

std::string str(const String& s) {
  return s.toStdString();
}
String u8(const char* s) {
  return String::fromUtf8(s);
}

// This fixture's server answers by the "do" key of each form body. answer() stores a full HTTP
// reply for an action, and any action without a stored reply gets code 0 with an empty msg. m_lock
// guards m_replies because the handler and the test body may run on different threads.
class ScriptedApiTest : public ::testing::Test {
 protected:
  // The HTTP answer to one action; actions without one get a plain success.
  void answer(const std::string& action, const std::string& httpReply) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies[action] = httpReply;
  }
  void answerJson(const std::string& action, const std::string& json) {
    answer(action, response(200, "OK", json));
  }

  // Every form the server received, in order.
  std::vector<Form> forms() const {
    // Each recorded body is decoded as a query string into a map, so key order does not matter,
    // and a repeated key keeps its last value.
    std::vector<Form> out;
    for (const auto& seen : m_server.requests()) {
      Form form;
      for (const auto& item : URL::parseQuery(String::fromUtf8(seen.request.content)))
        form[str(item.first)] = str(item.second);
      out.push_back(form);
    }
    return out;
  }
  Form lastForm() const {
    std::vector<Form> all = forms();
    // Gives an empty Form when nothing has been received yet.
    return all.empty() ? Form() : all.back();
  }

  // Stores a login reply carrying session S-1 and logs in, so the fixture's later actions are
  // expected to send session_id S-1.
  void logIn() {
    answerJson("login", R"({"code":0,"msg":"ok","session_id":"S-1"})");
    ASSERT_TRUE(m_api.login(u"alice", u"secret", nullptr, nullptr));
    ASSERT_EQ(str(m_api.sessionId()), "S-1");
  }

  // Declared before m_server: members are built in declaration order and destroyed in reverse, so
  // the lock and reply map outlive the handler that uses them.
  std::mutex m_lock;
  std::map<std::string, std::string> m_replies;
  ScriptedHttpServer m_server{[this](const HttpRequest& req, int) {
    Reply reply;
    Form form;
    for (const auto& item : URL::parseQuery(String::fromUtf8(req.content)))
      form[str(item.first)] = str(item.second);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_replies.find(form["do"]);
    reply.bytes =
        found != m_replies.end() ? found->second : response(200, "OK", R"({"code":0,"msg":""})");
    return reply;
  }};
  // Declared after m_server so that the server, and the port in its url(), exist when the client
  // is built.
  ApiClient m_api{URL(String::fromUtf8(m_server.url("/user_api/")))};
};

TEST_F(ScriptedApiTest, EveryActionSendsItsKeys) {
  logIn();
  // Login sends the client version besides the name and password, and sends no session_id.
  EXPECT_EQ(lastForm(),
            (Form{{"do", "login"}, {"name", "alice"}, {"pwd", "secret"}, {"version", "0.0.1"}}));

  const long long big = 5000000000LL;  // above 2^32: must travel in full
  Array<RoomBrief> rooms;
  Array<GameMap> maps;
  Array<String> types;
  Array<Broadcast> broadcasts;
  Array<GameVersion> versions;
  Array<TunnelServer> servers;
  User user;
  Room room;
  ChatMessage message;
  long long roomId = 0;
  int total = 0;
  const Form session{{"session_id", "S-1"}};
  // withSession tells whether session_id must appear in the body. Among the cases, ping is the
  // only one sent without it.
  struct Case {
    const char* action;
    std::function<void()> call;
    Form keys;  // besides "do" and "session_id"
    bool withSession;
  } cases[] = {
      {"ping", [&] { m_api.ping(); }, {}, false},
      {"signin", [&] { m_api.signin(); }, {}, true},
      {"query_current_user", [&] { m_api.queryCurrentUser(&user); }, {}, true},
      {"modify_current_user_nick",
       [&] { m_api.modifyCurrentUserNick(u8("新 昵称&=")); },
       {{"nick", "新 昵称&="}},
       true},
      {"load_broadcasts", [&] { m_api.loadBroadcasts(&broadcasts); }, {}, true},
      {"enum_game_versions", [&] { m_api.enumGameVersions(&versions); }, {}, true},
      {"enum_tunnel_servers", [&] { m_api.enumTunnelServers(&servers); }, {}, true},
      {"enum_room_briefs",
       [&] { m_api.enumRoomBriefs(big, -1, u8("找 房"), 20, 10, &rooms, &total); },
       {{"game_version_id", "5000000000"},
        {"tunnel_server_id", "-1"},
        {"caption", "找 房"},
        {"index", "20"},
        {"limit", "10"}},
       true},
      {"create_room",
       [&] { m_api.createRoom(big, u8("房间"), u"p&w=1", 3, true, &roomId); },
       {{"game_version_id", "5000000000"},
        {"caption", "房间"},
        {"pwd", "p&w=1"},
        {"tunnel_server_id", "3"},
        {"use_room_capacity_card", "true"}},
       true},
      {"join_room",
       [&] { m_api.joinRoom(big, u"pw", false); },
       {{"room_id", "5000000000"}, {"pwd", "pw"}, {"use_room_join_card", "false"}},
       true},
      {"query_room", [&] { m_api.queryRoom(big, &room); }, {{"room_id", "5000000000"}}, true},
      {"update_room",
       [&] { m_api.updateRoom(big, 2, -1); },
       {{"room_id", "5000000000"}, {"status", "2"}, {"ping", "-1"}},
       true},
      {"exit_room", [&] { m_api.exitRoom(big); }, {{"room_id", "5000000000"}}, true},
      {"remove_room", [&] { m_api.removeRoom(big); }, {{"room_id", "5000000000"}}, true},
      {"send_chat_message",
       [&] { m_api.sendChatMessage(1, big, u8("你好&再见")); },
       {{"type", "1"}, {"room_id", "5000000000"}, {"content", "你好&再见"}},
       true},
      {"recv_chat_message",
       [&] { m_api.recvChatMessage(-1, big, &message); },
       {{"last_chat_message_id", "-1"}, {"room_id", "5000000000"}},
       true},
      {"enum_game_map_types", [&] { m_api.enumGameMapTypes(&types); }, {}, true},
      {"enum_game_maps",
       [&] { m_api.enumGameMaps(u8("生存"), 0, 12, &maps, &total); },
       {{"type", "生存"}, {"index", "0"}, {"limit", "12"}},
       true},
      // Last: it ends the session.
      {"logout", [&] { m_api.logout(); }, {}, true},
  };
  // Each call must send exactly one request. Its decoded body must equal the listed keys plus do
  // and, where expected, session_id, so any extra key fails the comparison. Values containing
  // spaces, & and = come back intact, which shows the client encodes them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const int before = m_server.requestCount();
    c.call();
    ASSERT_EQ(m_server.requestCount(), before + 1);
    Form expected = c.keys;
    expected["do"] = c.action;
    if (c.withSession) expected["session_id"] = "S-1";
    EXPECT_EQ(lastForm(), expected);
  }
  // logout, the last case, clears the session even though the default reply says only code 0.
  EXPECT_TRUE(m_api.sessionId().isEmpty());
}

TEST_F(ScriptedApiTest, LoginOutcomes) {
  struct {
    const char* name;
    std::string json;
    bool ok;
    int code;
    const char* session;
    const char* newVersion;
    const char* url;
  } cases[] = {
      {"success", R"({"code":0,"session_id":"S-9","new_version":"0.0.2","url":"http://d/"})", true,
       0, "S-9", "0.0.2", "http://d/"},
      {"wrong password keeps the newest version",
       R"({"code":1,"msg":"用户名或密码错误","new_version":"0.0.3","url":"http://u/"})", false, 1,
       "", "0.0.3", "http://u/"},
      {"old client", R"({"code":205,"msg":"请更新","new_version":"0.1.0","url":"http://n/"})",
       false, 205, "", "0.1.0", "http://n/"},
      {"no version members", R"({"code":0,"session_id":"S-2"})", true, 0, "S-2", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client per case keeps a session from an earlier case out of the next one.
    ApiClient api(URL(String::fromUtf8(m_server.url("/user_api/"))));
    answerJson("login", c.json);
    // The outputs start as "stale" to show that login writes them in every case. They become empty
    // text when the reply has no version members.
    String newVersion = u"stale", url = u"stale";
    // new_version and url are delivered even when login is refused, as the wrong-password and code
    // 205 cases show.
    EXPECT_EQ(api.login(u"alice", u"pw", &newVersion, &url), c.ok);
    EXPECT_EQ(api.errorCode(), c.code);
    EXPECT_EQ(str(api.sessionId()), c.session);
    EXPECT_EQ(str(newVersion), c.newVersion);
    EXPECT_EQ(str(url), c.url);
    // The outputs are optional.
    EXPECT_EQ(api.login(u"alice", u"pw", nullptr, nullptr), c.ok);
  }
}

TEST_F(ScriptedApiTest, SessionEndsWithLogoutAndCode101Only) {
  // Logged out: "logout" sends nothing at all.
  EXPECT_FALSE(m_api.logout());
  EXPECT_EQ(m_server.requestCount(), 0);

  logIn();
  // A transport failure or an ordinary refusal keeps the session.
  answer("signin", response(404, "Not Found", "gone"));
  // A 404 answer counts as a transport failure and leaves the session in place.
  EXPECT_FALSE(m_api.signin());
  answerJson("signin", R"({"code":1,"msg":"今天已经签到过了"})");
  EXPECT_FALSE(m_api.signin());
  EXPECT_EQ(str(m_api.errorMessage()), "今天已经签到过了");
  EXPECT_EQ(str(m_api.sessionId()), "S-1");

  // Code 101 on any action ends it, lists included.
  answerJson("enum_game_versions", R"({"code":101,"msg":"登录已失效","game_versions":[]})");
  Array<GameVersion> versions;
  EXPECT_FALSE(m_api.enumGameVersions(&versions));
  EXPECT_EQ(m_api.errorCode(), 101);
  EXPECT_EQ(str(m_api.errorMessage()), "登录已失效");
  EXPECT_TRUE(m_api.sessionId().isEmpty());
  // The next action carries the empty session.
  m_api.signin();
  // The session_id key is still sent, with an empty value.
  EXPECT_EQ(lastForm().at("session_id"), "");

  // A failed "logout" still ends the session locally.
  logIn();
  answer("logout", response(500, "Internal Server Error", ""));
  // The 500 reply makes logout fail, yet the session is cleared. A second logout then finds no
  // session and sends nothing.
  EXPECT_FALSE(m_api.logout());
  EXPECT_EQ(lastForm(), (Form{{"do", "logout"}, {"session_id", "S-1"}}));
  EXPECT_TRUE(m_api.sessionId().isEmpty());
  const int sent = m_server.requestCount();
  EXPECT_FALSE(m_api.logout());
  EXPECT_EQ(m_server.requestCount(), sent);
}

TEST_F(ScriptedApiTest, TransportFailuresLeaveOutputsAlone) {
  struct {
    const char* name;
    std::string reply;
    const char* message;
  } cases[] = {
      {"404 answer", response(404, "Not Found", R"({"code":0})"), "404-Not Found"},
      {"not JSON", response(200, "OK", "<html>busy</html>"), "Bad JSON"},
      {"JSON but not an object", response(200, "OK", "[1,2]"), "Bad JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("query_current_user", c.reply);
    answer("enum_tunnel_servers", c.reply);
    answer("ping", c.reply);
    // The outputs are prefilled with "kept" and must be left untouched when the reply cannot be
    // read.
    User user;
    user.nick = u"kept";
    EXPECT_FALSE(m_api.queryCurrentUser(&user));
    EXPECT_EQ(m_api.errorCode(), -1);
    EXPECT_EQ(str(m_api.errorMessage()), c.message);
    EXPECT_EQ(str(user.nick), "kept");
    Array<TunnelServer> servers;
    servers.append(TunnelServer()).caption = u"kept";
    EXPECT_FALSE(m_api.enumTunnelServers(&servers));
    ASSERT_EQ(servers.count(), 1);
    EXPECT_EQ(str(servers[0].caption), "kept");
    // ping reports its failure as -1.
    EXPECT_EQ(m_api.ping(), -1);
  }

  // Nobody listening: no response at all.
  ApiClient closed(URL(String(u"http://127.0.0.1:") + String::valueOf(testing_http::closedPort()) +
                       u"/user_api/"));
  long long roomId = 77;
  EXPECT_FALSE(closed.createRoom(1, u"c", u"", 1, false, &roomId));
  EXPECT_EQ(closed.errorCode(), -1);
  EXPECT_EQ(str(closed.errorMessage()), "-1-");
  EXPECT_EQ(roomId, 77);
  EXPECT_EQ(closed.ping(), -1);
}

TEST(ApiClientLimitTest, PingGivesUpOnASilentServiceByItsShorterLimit) {
  ScriptedHttpServer silent([](const HttpRequest&, int) {
    Reply reply;
    reply.silent = true;
    return reply;
  });
  ApiClient api(URL(String::fromUtf8(silent.url("/user_api/"))));
  const long long start = gt::core::Clock::millis();
  EXPECT_EQ(api.ping(), -1);
  const long long waited = gt::core::Clock::millis() - start;
  EXPECT_EQ(api.errorCode(), -1);
  // Seven seconds, well short of the twenty that every other action waits.
  EXPECT_GE(waited, ApiClient::PING_LIMIT_MS - 500);
  EXPECT_LT(waited, ApiClient::CALL_LIMIT_MS - 5000);
}

// A reply to a poll far beyond what the web API ever sends (the room list, here 300 MB of it) is
// refused while it arrives, with a clear reason, long before it is held.
TEST(ApiClientLimitTest, RepliesBeyondTheLimitAreRefusedWhileArriving) {
  ScriptedHttpServer huge([](const HttpRequest&, int) {
    Reply reply;
    // The header promises 300000000 bytes, and only the opening of a JSON list follows it.
    reply.bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: 300000000\r\n\r\n{\"code\":0,\"data\":[";
    reply.close = true;
    return reply;
  });
  // setTail then streams 65536-byte blocks of spaces, 300000000 / 65536 = 4577 of them, which is
  // about 300 MB.
  huge.setTail(std::string(65536, ' '), 300000000 / 65536);
  ApiClient api(URL(String::fromUtf8(huge.url("/user_api/"))));
  Array<webtask::RoomBrief> rooms;
  const long long start = gt::core::Clock::millis();
  EXPECT_FALSE(api.enumRoomBriefs(-1, -1, u"", 0, 20, &rooms));
  // The refusal must come within 5 s and after fewer than 64 MB sent, so the client stops while
  // the body is still arriving.
  EXPECT_LT(gt::core::Clock::millis() - start, 5000);
  EXPECT_EQ(api.errorCode(), -1);
  // The message is the "-1-" of a failed transport followed by a size reason.
  EXPECT_EQ(str(api.errorMessage()), "-1-回复过大");
  EXPECT_LT(huge.bytesSent(), 64LL << 20);
}

TEST_F(ScriptedApiTest, ListsReplaceTheCallersArrayOnlyWhenPresent) {
  logIn();
  struct {
    const char* name;
    std::string json;
    bool ok;
    std::vector<long long> ids;  // the caller's array afterwards
    int total;
  } cases[] = {
      {"list missing", R"({"code":0,"msg":"","total":4})", false, {42}, -5},
      {"list not an array", R"({"code":0,"room_briefs":{"id":1},"total":4})", false, {42}, -5},
      {"refused with a list", R"({"code":3,"room_briefs":[{"id":1}],"total":4})", false, {42}, -5},
      {"elements of the wrong type skipped",
       R"({"code":0,"room_briefs":[{"id":1},5,"x",null,[{"id":9}],{"id":"2"}],"total":"9"})",
       true,
       {1, 2},
       9},
      {"empty list clears", R"({"code":0,"room_briefs":[],"total":0})", true, {}, 0},
      {"total missing reads 0", R"({"code":0,"room_briefs":[{"id":3}]})", true, {3}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerJson("enum_room_briefs", c.json);
    Array<RoomBrief> rooms;
    rooms.append(RoomBrief()).id = 42;
    int total = -5;
    EXPECT_EQ(m_api.enumRoomBriefs(-1, -1, u"", 0, 10, &rooms, &total), c.ok);
    std::vector<long long> ids;
    for (const RoomBrief& r : rooms) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(total, c.total);
    // Outputs for the list and the total may both be left out.
    EXPECT_EQ(m_api.enumRoomBriefs(-1, -1, u"", 0, 10, nullptr, nullptr), c.ok);
  }

  // Map types are texts; any element becomes text.
  answerJson("enum_game_map_types", R"({"code":0,"game_map_types":["生存",3,"跑酷"]})");
  Array<String> types{u"stale"};
  ASSERT_TRUE(m_api.enumGameMapTypes(&types));
  ASSERT_EQ(types.count(), 3);
  EXPECT_EQ(str(types[0]), "生存");
  EXPECT_EQ(str(types[1]), "3");
  EXPECT_EQ(str(types[2]), "跑酷");
  // A value that is not an array fails, and the three entries from the previous call stay.
  answerJson("enum_game_map_types", R"({"code":0,"game_map_types":"生存"})");
  EXPECT_FALSE(m_api.enumGameMapTypes(&types));
  EXPECT_EQ(types.count(), 3);
}

TEST_F(ScriptedApiTest, RecordsReadEveryMember) {
  logIn();
  // Values given as text, such as id "5000000001" (beyond 32 bits), room_join_card "2" and
  // is_signed "true", are read as their values.
  answerJson("query_current_user", R"({"code":0,"user":{"id":"5000000001","name":"alice",
      "nick":"爱丽丝","coin":110,"room_capacity_card":1,"room_join_card":"2",
      "global_chat_card":3,"nick_change_card":4,"is_signed":"true","create_time":1700000000}})");
  User user;
  ASSERT_TRUE(m_api.queryCurrentUser(&user));
  EXPECT_EQ(user.id, 5000000001LL);
  EXPECT_EQ(str(user.name), "alice");
  EXPECT_EQ(str(user.nick), "爱丽丝");
  EXPECT_EQ(user.coin, 110);
  EXPECT_EQ(user.room_capacity_card, 1);
  EXPECT_EQ(user.room_join_card, 2);
  EXPECT_EQ(user.global_chat_card, 3);
  EXPECT_EQ(user.nick_change_card, 4);
  EXPECT_TRUE(user.is_signed);
  EXPECT_EQ(user.create_time.seconds(), 1700000000LL);

  // A success without the dictionary is a failure that keeps the record and the "msg".
  answerJson("query_current_user", R"({"code":0,"msg":"奇怪","user":[1]})");
  EXPECT_FALSE(m_api.queryCurrentUser(&user));
  EXPECT_EQ(str(user.nick), "爱丽丝");
  EXPECT_EQ(str(m_api.errorMessage()), "奇怪");

  answerJson("enum_room_briefs", R"({"code":0,"total":1,"room_briefs":[{"id":7,"caption":"大厅",
      "capacity":8,"has_pwd":true,"game_version_id":3,"guests":2,"host_status":1,"ping":45,
      "create_time":1700000001}]})");
  Array<RoomBrief> briefs;
  ASSERT_TRUE(m_api.enumRoomBriefs(-1, -1, u"", 0, 10, &briefs));
  ASSERT_EQ(briefs.count(), 1);
  const RoomBrief& b = briefs[0];
  EXPECT_EQ(b.id, 7);
  EXPECT_EQ(str(b.caption), "大厅");
  EXPECT_EQ(b.capacity, 8);
  EXPECT_TRUE(b.has_pwd);
  EXPECT_EQ(b.game_version_id, 3);
  EXPECT_EQ(b.guests, 2);
  EXPECT_EQ(b.host_status, 1);
  EXPECT_EQ(b.ping, 45);
  EXPECT_EQ(b.create_time.seconds(), 1700000001LL);

  answerJson("query_room", R"({"code":0,"room":{"id":7,"game_version_id":3,"caption":"房",
      "capacity":5,"has_pwd":false,"create_time":1700000002,"tunnel_server_id":1,
      "tunnel_protocol":"tcp","tunnel_domain":"relay.example","tunnel_bind_port":30001,
      "tunnel_key":"k3y","tunnel_connect_port":7001,"ping":12,
      "host":{"id":1,"room_id":7,"user_id":11,"name":"alice","nick":"爱丽丝","status":2},
      "guests":[{"id":2,"room_id":7,"user_id":12,"name":"bob","nick":"鲍勃","status":1},"bad"]}})");
  Room room;
  ASSERT_TRUE(m_api.queryRoom(7, &room));
  EXPECT_EQ(room.id, 7);
  EXPECT_EQ(room.game_version_id, 3);
  EXPECT_EQ(str(room.caption), "房");
  EXPECT_EQ(room.capacity, 5);
  EXPECT_FALSE(room.has_pwd);
  EXPECT_EQ(room.create_time.seconds(), 1700000002LL);
  EXPECT_EQ(room.tunnel_server_id, 1);
  EXPECT_EQ(str(room.tunnel_protocol), "tcp");
  EXPECT_EQ(str(room.tunnel_domain), "relay.example");
  EXPECT_EQ(room.tunnel_bind_port, 30001);
  EXPECT_EQ(str(room.tunnel_key), "k3y");
  EXPECT_EQ(room.tunnel_connect_port, 7001);
  EXPECT_EQ(room.ping, 12);
  EXPECT_EQ(room.host.id, 1);
  EXPECT_EQ(room.host.room_id, 7);
  EXPECT_EQ(room.host.user_id, 11);
  EXPECT_EQ(str(room.host.name), "alice");
  EXPECT_EQ(str(room.host.nick), "爱丽丝");
  EXPECT_EQ(room.host.status, 2);
  ASSERT_EQ(room.guests.count(), 1);
  EXPECT_EQ(room.guests[0].user_id, 12);
  EXPECT_EQ(str(room.guests[0].nick), "鲍勃");
  EXPECT_EQ(room.guests[0].status, 1);

  // Without a host dictionary the host keeps its preset; guests that are no array give none.
  answerJson("query_room", R"({"code":0,"room":{"id":8,"host":"alice","guests":{"id":2}}})");
  ASSERT_TRUE(m_api.queryRoom(8, &room));
  EXPECT_EQ(room.id, 8);
  // Ids return to -1 and status to 0, and tunnel_key, missing from this reply, is emptied. Nothing
  // read for room 7 into the same record carries over.
  EXPECT_EQ(room.host.id, -1);
  EXPECT_EQ(room.host.room_id, -1);
  EXPECT_EQ(room.host.user_id, -1);
  EXPECT_TRUE(room.host.nick.isEmpty());
  EXPECT_EQ(room.host.status, 0);
  EXPECT_TRUE(room.guests.isEmpty());
  EXPECT_TRUE(room.tunnel_key.isEmpty());

  answerJson("enum_game_versions", R"({"code":0,"game_versions":[{"id":3,"is_active":1,
      "number":"1.7.10","caption":"经典","download_url":"http://127.0.0.1:8080/v/1.7.10.zip",
      "upgrade_url":"http://127.0.0.1:8080/v/1.7.10/"}]})");
  Array<GameVersion> versions;
  ASSERT_TRUE(m_api.enumGameVersions(&versions));
  ASSERT_EQ(versions.count(), 1);
  EXPECT_EQ(versions[0].id, 3);
  EXPECT_TRUE(versions[0].is_active);
  EXPECT_EQ(str(versions[0].number), "1.7.10");
  EXPECT_EQ(str(versions[0].caption), "经典");
  // download_url is parsed into a URL whose host text includes the port.
  EXPECT_EQ(str(versions[0].download_url.host), "127.0.0.1:8080");
  EXPECT_EQ(str(versions[0].download_url.toString()), "http://127.0.0.1:8080/v/1.7.10.zip");
  EXPECT_EQ(str(versions[0].upgrade_url.toString()), "http://127.0.0.1:8080/v/1.7.10/");

  answerJson("enum_tunnel_servers", R"({"code":0,"tunnel_servers":[
      {"id":1,"is_active":true,"caption":"本地","desc":"d","level":2,"level_desc":"快",
       "accept_types":"tcp;udp","domain":"127.0.0.1","connect_port":"7001"},
      {"id":2,"accept_types":""},{"id":3}]})");
  Array<TunnelServer> servers;
  ASSERT_TRUE(m_api.enumTunnelServers(&servers));
  ASSERT_EQ(servers.count(), 3);
  const TunnelServer& s = servers[0];
  EXPECT_EQ(s.id, 1);
  EXPECT_TRUE(s.is_active);
  EXPECT_EQ(str(s.caption), "本地");
  EXPECT_EQ(str(s.desc), "d");
  EXPECT_EQ(s.level, 2);
  EXPECT_EQ(str(s.level_desc), "快");
  // accept_types is split at ';'.
  ASSERT_EQ(s.accept_types.count(), 2);
  EXPECT_EQ(str(s.accept_types[0]), "tcp");
  EXPECT_EQ(str(s.accept_types[1]), "udp");
  EXPECT_EQ(str(s.domain), "127.0.0.1");
  EXPECT_EQ(s.connect_port, 7001);
  // An empty or missing accept_types gives no entries, and a missing is_active reads as false.
  EXPECT_TRUE(servers[1].accept_types.isEmpty());
  EXPECT_TRUE(servers[2].accept_types.isEmpty());
  EXPECT_FALSE(servers[2].is_active);

  answerJson("enum_game_maps", R"({"code":0,"total":1,"game_maps":[{"id":4,"is_active":true,
      "type":"生存","version_numbers":"1.7.10;1.8","caption":"空岛","downloads":99,
      "create_time":1700000003,"download_url":"http://h/m.zip","img_main_url":"http://h/m.png",
      "desc_url":"http://h/m.html"}]})");
  Array<GameMap> maps;
  ASSERT_TRUE(m_api.enumGameMaps(u"", 0, 10, &maps));
  ASSERT_EQ(maps.count(), 1);
  const GameMap& m = maps[0];
  EXPECT_EQ(m.id, 4);
  EXPECT_TRUE(m.is_active);
  EXPECT_EQ(str(m.type), "生存");
  ASSERT_EQ(m.version_numbers.count(), 2);
  EXPECT_EQ(str(m.version_numbers[1]), "1.8");
  EXPECT_EQ(str(m.caption), "空岛");
  EXPECT_EQ(m.downloads, 99);
  EXPECT_EQ(m.create_time.seconds(), 1700000003LL);
  EXPECT_EQ(str(m.download_url.toString()), "http://h/m.zip");
  EXPECT_EQ(str(m.img_main_url.toString()), "http://h/m.png");
  EXPECT_EQ(str(m.desc_url.toString()), "http://h/m.html");

  answerJson("load_broadcasts",
             R"({"code":0,"broadcasts":[{"title":"公告","url":"http://s/n","color":"#ff0000"}]})");
  Array<Broadcast> broadcasts;
  ASSERT_TRUE(m_api.loadBroadcasts(&broadcasts));
  ASSERT_EQ(broadcasts.count(), 1);
  EXPECT_EQ(str(broadcasts[0].title), "公告");
  EXPECT_EQ(str(broadcasts[0].url), "http://s/n");
  EXPECT_EQ(str(broadcasts[0].color), "#ff0000");

  answerJson("recv_chat_message", R"({"code":0,"chat_message":{"id":21,"type":1,"room_id":7,
      "sender_nick":"鲍勃","content":"你好","create_time":1700000004}})");
  ChatMessage message;
  ASSERT_TRUE(m_api.recvChatMessage(20, 7, &message));
  EXPECT_EQ(message.id, 21);
  // Type 1 in the reply is read as ChatMessage::TYPE_ROOM.
  EXPECT_EQ(message.type, ChatMessage::TYPE_ROOM);
  EXPECT_EQ(message.room_id, 7);
  EXPECT_EQ(str(message.sender_nick), "鲍勃");
  EXPECT_EQ(str(message.content), "你好");
  EXPECT_EQ(message.create_time.seconds(), 1700000004LL);
  // No further message: the poll fails and the record stays.
  answerJson("recv_chat_message", R"({"code":1,"msg":"没有新消息"})");
  // A nonzero code fails the poll, and the record keeps the message read before.
  EXPECT_FALSE(m_api.recvChatMessage(21, 7, &message));
  EXPECT_EQ(message.id, 21);

  answerJson("create_room", R"({"code":0,"room_id":5000000002})");
  long long roomId = -1;
  ASSERT_TRUE(m_api.createRoom(3, u"c", u"", 1, false, &roomId));
  // A room_id beyond 32 bits comes back whole.
  EXPECT_EQ(roomId, 5000000002LL);
}

TEST(ApiRecordsTest, DefaultsMeanNone) {
  // -1 is the id of a fresh record, which the tests above read as no value.
  EXPECT_EQ(User().id, -1);
  EXPECT_FALSE(User().is_signed);
  EXPECT_EQ(Room().host.id, -1);
  EXPECT_EQ(Room().host.user_id, -1);
  EXPECT_EQ(Room().host.room_id, -1);
  EXPECT_EQ(ChatMessage().id, -1);
}

}  // namespace
}  // namespace webtask
