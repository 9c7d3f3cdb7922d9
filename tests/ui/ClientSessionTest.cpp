// The session layer without any window: login, the polls, the chat cursor, joining and leaving a
// room against the real reference service; and a call to a service that accepts and never
// answers, during which the window thread keeps turning and the call ends at its deadline.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <map>
#include <memory>

#include "tests/ui/StallMeter.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/session/ClientSession.h"
#include "webtask/api/Client.h"

using gt::core::String;

namespace {

const char* const kHost = "alice";
const char* const kHostPassword = "alice-pw";
const char* const kGuest = "bob";
const char* const kGuestPassword = "bob-pw";

using uitest::StallMeter;

// A client's folders and its session.
struct Player {
  explicit Player(const uitest::Service& service)
      : folders(service),
        client(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir())),
        session(&client) {}
  uitest::ClientFolders folders;
  webtask::Client client;
  ClientSession session;
};

bool logIn(ClientSession& session, const char* name, const char* pwd) {
  bool done = false;
  bool ok = false;
  session.login(String::fromUtf8(name), String::fromUtf8(pwd),
                [&](const ServiceResult<LoginReply>& result) {
                  done = true;
                  ok = result.ok();
                });
  return uitest::waitFor([&] { return done; }, 15000) && ok;
}

// Runs one call through the session and waits for its end.
template <class T>
ServiceResult<T> callAndWait(ClientSession& session, ClientSession::Work<T> work) {
  ServiceResult<T> out;
  bool done = false;
  session.call<T>(work, [&](const ServiceResult<T>& result) {
    out = result;
    done = true;
  });
  EXPECT_TRUE(uitest::waitFor([&] { return done; }, 15000));
  return out;
}

class ClientSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kHost, kHostPassword, "Alice"));
    ASSERT_TRUE(m_service.addUser(kGuest, kGuestPassword, "Bob"));
  }
  uitest::Service m_service;
};

TEST_F(ClientSessionTest, LoginStartsThePollsAndTheAccountArrives) {
  Player player(m_service);
  ClientSession::Periods periods;
  periods.accountMs = 300;
  periods.chatMs = 200;
  periods.announcementsMs = 300;
  player.session.setPeriods(periods);
  int accounts = 0;
  int announcements = 0;
  QObject::connect(&player.session, &ClientSession::accountChanged,
                   [&](const webtask::User&) { ++accounts; });
  QObject::connect(&player.session, &ClientSession::announcementsChanged,
                   [&]() { ++announcements; });
  std::vector<UserState> states;
  QObject::connect(&player.session, &ClientSession::userStateChanged,
                   [&](UserState state) { states.push_back(state); });

  ASSERT_TRUE(logIn(player.session, kHost, kHostPassword));
  EXPECT_EQ(player.session.userState(), UserState::LoggedIn);
  EXPECT_FALSE(player.session.sessionId().isEmpty());
  EXPECT_EQ(states, (std::vector<UserState>{UserState::LoggingIn, UserState::LoggedIn}));
  // The first account and announcement polls start at once; then they repeat.
  ASSERT_TRUE(uitest::waitFor([&] { return accounts >= 2 && announcements >= 2; }, 10000));
  EXPECT_EQ(player.session.currentUser().name, u"alice");
  EXPECT_EQ(player.session.currentUser().nick, u"Alice");

  // A poll of a kind already in flight does not start a second one.
  ASSERT_TRUE(uitest::waitFor([&] { return !player.session.isPolling(PollKind::Account); }));
  EXPECT_TRUE(player.session.poll(PollKind::Account));
  EXPECT_TRUE(player.session.isPolling(PollKind::Account));
  EXPECT_FALSE(player.session.poll(PollKind::Account));

  bool answered = false;
  player.session.logout([&](const ServiceResult<bool>& result) { answered = result.ok(); });
  EXPECT_EQ(player.session.userState(), UserState::LoggedOut);
  EXPECT_EQ(player.session.pendingCount(), 1);  // the logout itself; the polls were cancelled
  EXPECT_FALSE(player.session.poll(PollKind::Account));
  ASSERT_TRUE(uitest::waitFor([&] { return answered; }));
}

TEST_F(ClientSessionTest, WrongPasswordIsTheServicesRefusal) {
  Player player(m_service);
  ServiceResult<LoginReply> seen;
  bool done = false;
  player.session.login(u"alice", u"wrong", [&](const ServiceResult<LoginReply>& result) {
    seen = result;
    done = true;
  });
  ASSERT_TRUE(uitest::waitFor([&] { return done; }));
  EXPECT_EQ(seen.error.kind(), webtask::ServiceError::Kind::Refusal);
  EXPECT_FALSE(seen.error.text().isEmpty());
  EXPECT_EQ(player.session.userState(), UserState::LoggedOut);
}

TEST_F(ClientSessionTest, JoinChatAndLeaveThroughTheSession) {
  Player host(m_service);
  Player guest(m_service);
  ClientSession::Periods periods;
  periods.chatMs = 150;
  periods.chatInRoomMs = 150;
  guest.session.setPeriods(periods);
  ASSERT_TRUE(logIn(host.session, kHost, kHostPassword));
  ASSERT_TRUE(logIn(guest.session, kGuest, kGuestPassword));

  const ServiceResult<long long> created =
      callAndWait<long long>(host.session, [](webtask::ApiClient& api, long long* roomId) {
        return api.createRoom(1, u"一起玩", u"", 1, false, roomId);
      });
  ASSERT_TRUE(created.ok()) << created.error.text().toStdString();
  const long long roomId = created.value;
  host.session.setRoomId(roomId);

  bool joined = false;
  guest.session.joinRoom(roomId, u"", false,
                         [&](const ServiceResult<bool>& result) { joined = result.ok(); });
  ASSERT_TRUE(uitest::waitFor([&] { return joined; }));
  EXPECT_EQ(guest.session.roomId(), roomId);

  webtask::Room room;
  bool queried = false;
  guest.session.queryRoom(roomId, [&](const ServiceResult<webtask::Room>& result) {
    room = result.value;
    queried = result.ok();
  });
  ASSERT_TRUE(uitest::waitFor([&] { return queried; }));
  ASSERT_EQ(room.guests.count(), 1);
  EXPECT_EQ(room.guests[0].name, u"bob");

  // Messages sent in the room reach the guest in order and move its cursor past each.
  std::vector<String> lines;
  QObject::connect(&guest.session, &ClientSession::chatReceived,
                   [&](const webtask::ChatMessage& message) { lines.push_back(message.content); });
  for (const char16_t* text : {u"第一句", u"第二句", u"第三句"}) {
    const ServiceResult<bool> sent =
        callAndWait<bool>(host.session, [roomId, text](webtask::ApiClient& api, bool* ok) {
          *ok = api.sendChatMessage(webtask::ChatMessage::TYPE_ROOM, roomId, String(text));
          return *ok;
        });
    ASSERT_TRUE(sent.ok()) << sent.error.text().toStdString();
  }
  const long long before = guest.session.chatCursor();
  ASSERT_TRUE(uitest::waitFor([&] { return lines.size() >= 3; }));
  EXPECT_EQ(lines, (std::vector<String>{String(u"第一句"), String(u"第二句"), String(u"第三句")}));
  EXPECT_GT(guest.session.chatCursor(), before);
  const long long cursor = guest.session.chatCursor();
  // Later polls bring nothing again.
  uitest::spin(600);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(guest.session.chatCursor(), cursor);

  bool left = false;
  guest.session.exitRoom([&](const ServiceResult<bool>& result) { left = result.ok(); });
  ASSERT_TRUE(uitest::waitFor([&] { return left; }));
  EXPECT_EQ(guest.session.roomId(), -1);
  queried = false;
  host.session.queryRoom(roomId, [&](const ServiceResult<webtask::Room>& result) {
    room = result.value;
    queried = result.ok();
  });
  ASSERT_TRUE(uitest::waitFor([&] { return queried; }));
  EXPECT_EQ(room.guests.count(), 0);
}

// A service that accepts every connection and never answers.
class SilentServiceTest : public ::testing::Test {
 protected:
  SilentServiceTest()
      : m_silent([](const gt::net::HttpRequest&, int) {
          testing_http::Reply reply;
          reply.silent = true;
          return reply;
        }),
        m_folders(m_reference) {
    m_folders.setConfig("server.api", m_silent.url("/user_api/"));
  }
  uitest::Service m_reference;  // only for the folders; never started
  testing_http::ScriptedHttpServer m_silent;
  uitest::ClientFolders m_folders;
};

TEST_F(SilentServiceTest, TheWindowThreadTurnsAndTheCallEndsAtItsDeadline) {
  webtask::Client client(String::fromUtf8(m_folders.dataDir()),
                         String::fromUtf8(m_folders.appDir()));
  ClientSession session(&client);
  ClientSession::Deadlines deadlines;
  deadlines.callMs = 1500;
  session.setDeadlines(deadlines);
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  ServiceResult<LoginReply> seen;
  qint64 endedAt = -1;
  session.login(u"alice", u"pw", [&](const ServiceResult<LoginReply>& result) {
    seen = result;
    endedAt = clock.elapsed();
  });
  ASSERT_TRUE(uitest::waitFor([&] { return endedAt >= 0; }, 10000));
  EXPECT_GE(endedAt, 1400);
  EXPECT_LT(endedAt, 3000);
  EXPECT_EQ(seen.error.kind(), webtask::ServiceError::Kind::Timeout);
  EXPECT_NE(seen.error.text().toStdString().find(m_silent.host()), std::string::npos);
  EXPECT_EQ(session.userState(), UserState::LoggedOut);
  EXPECT_LT(meter.largestGapMs(), 250);
}

// A service that lets the player in and then never answers again: every poll hangs.
TEST(HangingServiceTest, PollsInFlightNeverPileUpAndEndAtTheirDeadline) {
  testing_http::ScriptedHttpServer hanging([](const gt::net::HttpRequest& request, int) {
    testing_http::Reply reply;
    if (String::fromUtf8(request.content).contains(u"do=login")) {
      reply.bytes = testing_http::response(200, "OK", "{\"code\":0,\"session_id\":\"s1\"}");
    } else {
      reply.silent = true;
    }
    return reply;
  });
  uitest::Service unused;
  uitest::ClientFolders folders(unused);
  folders.setConfig("server.api", hanging.url("/user_api/"));
  webtask::Client client(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir()));
  ClientSession session(&client);
  ClientSession::Periods periods;
  periods.accountMs = 100;
  periods.chatMs = 100;
  periods.announcementsMs = 100;
  session.setPeriods(periods);
  ClientSession::Deadlines deadlines;
  deadlines.pollMs = 1000;
  session.setDeadlines(deadlines);
  std::map<PollKind, int> failures;
  QObject::connect(&session, &ClientSession::pollFailed,
                   [&](PollKind kind, const webtask::ServiceError& error) {
                     EXPECT_EQ(error.kind(), webtask::ServiceError::Kind::Timeout);
                     ++failures[kind];
                   });
  StallMeter meter;
  ASSERT_TRUE(logIn(session, "alice", "pw"));
  uitest::spin(2600);
  // Ticks every 100 ms, deadlines of 1 s: one call of each kind at a time, each ending with its
  // error, and the window thread never held.
  EXPECT_LT(meter.largestGapMs(), 250);
  for (PollKind kind : {PollKind::Account, PollKind::Chat, PollKind::Announcements}) {
    EXPECT_GE(failures[kind], 2);
    EXPECT_LE(failures[kind], 3);
  }
  EXPECT_LE(hanging.requestCount(), 1 + 3 * 3);
  EXPECT_EQ(session.userState(), UserState::LoggedIn);
}

TEST_F(SilentServiceTest, ANewServiceAddressIsUsedFromTheNextCallOn) {
  webtask::Client client(String::fromUtf8(m_folders.dataDir()),
                         String::fromUtf8(m_folders.appDir()));
  ClientSession session(&client);
  const std::string refused = "127.0.0.1:" + std::to_string(testing_http::closedPort());
  client.properties().set(u"server.api", String::fromUtf8("http://" + refused + "/user_api/"));
  session.applyServiceAddress();
  const ServiceResult<int> result = callAndWait<int>(
      session, [](webtask::ApiClient& api, int* ping) { return (*ping = api.ping()) >= 0; });
  EXPECT_EQ(result.error.kind(), webtask::ServiceError::Kind::Refused);
  EXPECT_EQ(result.error.address().toStdString(), refused);
  EXPECT_EQ(m_silent.requestCount(), 0);
}

TEST_F(SilentServiceTest, ACancelledCallNeverReportsAndFreesItsWorker) {
  webtask::Client client(String::fromUtf8(m_folders.dataDir()),
                         String::fromUtf8(m_folders.appDir()));
  ClientSession session(&client);
  bool reported = false;
  const ClientSession::CallId id = session.call<int>(
      [](webtask::ApiClient& api, int* ping) {
        *ping = api.ping();
        return *ping >= 0;
      },
      [&](const ServiceResult<int>&) { reported = true; }, 60000);
  ASSERT_TRUE(uitest::waitFor([&] { return m_silent.requestCount() == 1; }));
  EXPECT_TRUE(session.isPending(id));
  session.cancel(id);
  EXPECT_FALSE(session.isPending(id));
  // The worker leaves its wait: the silent server sees the client go.
  uitest::spin(300);
  EXPECT_FALSE(reported);
  // Every worker is free again: as many calls as workers all reach the server.
  for (int i = 0; i < ClientSession::WORKERS; ++i) {
    session.call<int>([](webtask::ApiClient& api, int* ping) { return (*ping = api.ping()) >= 0; },
                      nullptr, 60000);
  }
  EXPECT_TRUE(
      uitest::waitFor([&] { return m_silent.requestCount() == 1 + ClientSession::WORKERS; }, 5000));
  session.cancelAll();
  EXPECT_EQ(session.pendingCount(), 0);

  // A call tied to a page ends with the page: its completion never runs on what is gone.
  auto page = std::make_unique<QObject>();
  bool late = false;
  const ClientSession::CallId tied = session.call<int>(
      [](webtask::ApiClient& api, int* ping) { return (*ping = api.ping()) >= 0; },
      [&](const ServiceResult<int>&) { late = true; }, 300, page.get());
  EXPECT_TRUE(session.isPending(tied));
  page.reset();
  EXPECT_FALSE(session.isPending(tied));
  uitest::spin(500);  // past the deadline, which would have reported
  EXPECT_FALSE(late);
}

TEST_F(SilentServiceTest, ResultsThatArriveTogetherRunInTurnsOfTheLoop) {
  webtask::Client client(String::fromUtf8(m_folders.dataDir()),
                         String::fromUtf8(m_folders.appDir()));
  ClientSession session(&client);
  // Six results waiting together, each completion holding the window thread 40 ms: run in one
  // go they would stop its timers for 240 ms.
  const int kCalls = 6;
  int done = 0;
  for (int i = 0; i < kCalls; ++i) {
    session.call<int>(
        [](webtask::ApiClient&, int* value) {
          *value = 1;
          return true;
        },
        [&](const ServiceResult<int>&) {
          QElapsedTimer busy;
          busy.start();
          while (busy.elapsed() < 40) {
          }
          ++done;
        });
  }
  // The workers answer at once; their results queue up while the window thread sleeps.
  QThread::msleep(300);
  StallMeter meter;
  ASSERT_TRUE(uitest::waitFor([&] { return done == kCalls; }, 5000));
  EXPECT_LT(meter.largestGapMs(), 150);
}

}  // namespace
