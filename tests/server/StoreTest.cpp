// The store's behaviour, one table of cases run on both back-ends: SQLite files and a private
// PostgreSQL cluster started by the test. Accounts and cards, rooms and seats, chat visibility,
// and the guarantees that must hold when two processes (here two connections) change the same
// rows at once: the last seat taken once, one card spent once, a room closed once, chat numbers
// in commit order. Then what is particular to each: an old SQLite file migrated on open, a
// PostgreSQL address with a password refused, a restarted PostgreSQL server.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "server/base/AttemptLimit.h"
#include "server/store/AccountStore.h"
#include "server/store/AttemptStore.h"
#include "server/store/ChatStore.h"
#include "server/store/PostgresConnection.h"
#include "server/store/RoomStore.h"
#include "server/store/SqlDatabase.h"
#include "server/store/SqlTransaction.h"
#include "server/store/StoreSchema.h"
#include "server/store/TunnelStore.h"
#include "tests/server/PostgresCluster.h"

namespace gt {
namespace server {
namespace {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;
using Found = RoomStore::Found;

// One cluster for the whole program; started by the first PostgreSQL case.
pgtest::PostgresCluster* cluster(std::string* error) {
  static std::unique_ptr<pgtest::PostgresCluster> shared;
  static std::string failure;
  if (!shared && failure.empty()) {
    std::unique_ptr<pgtest::PostgresCluster> made(new pgtest::PostgresCluster());
    if (made->start(&failure)) shared = std::move(made);
  }
  *error = failure;
  return shared.get();
}

class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    static int counter = 0;
    ++counter;
    if (isPostgres()) {
      if (pgtest::PostgresCluster::binaries().empty())
        GTEST_SKIP() << "PostgreSQL's programs are not installed: the PostgreSQL store is not "
                        "tested (scripts/setup installs them)";
      std::string error;
      pgtest::PostgresCluster* pg = cluster(&error);
      ASSERT_TRUE(pg) << error;
      m_target = pg->createDatabase(
          "store_" + std::to_string(getpid()) + "_" + std::to_string(counter), &error);
      ASSERT_FALSE(m_target.empty()) << error;
    } else {
      char pattern[] = "/tmp/vantorel-store-XXXXXX";
      ASSERT_TRUE(mkdtemp(pattern));
      m_dir = pattern;
      m_target = m_dir + "/vantorel.sqlite3";
    }
    open(&m_db);
  }
  void TearDown() override {
    m_db.close();
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  bool isPostgres() const { return std::string(GetParam()) == "postgresql"; }
  void open(SqlDatabase* db) {
    String error;
    ASSERT_TRUE(db->open(String::fromUtf8(m_target), &error)) << error.toStdString();
  }
  long long account(const char* name) {
    String error;
    const long long id = AccountStore(&m_db).insert(String::fromUtf8(name), u"nick", u"!", &error);
    EXPECT_GT(id, 0) << error.toStdString();
    return id;
  }
  long long room(long long host, int capacity, const char* key, int port) {
    RoomStore::NewRoom room;
    room.caption = String::fromUtf8(std::string("Room ") + key);
    room.gameVersion = 1;
    room.tunnelServer = 1;
    room.capacity = capacity;
    room.hostUserId = host;
    room.key = String::fromUtf8(key);
    room.port = port;
    room.now = 1000;
    const long long id = RoomStore(&m_db).insert(room, 0);
    EXPECT_GT(id, 0);
    return id;
  }

  std::string m_dir;
  std::string m_target;
  SqlDatabase m_db;
};

TEST_P(StoreTest, AccountsCardsAndCoins) {
  AccountStore accounts(&m_db);
  String error;
  const long long alice = account("alice");
  EXPECT_LT(accounts.insert(u"alice", u"again", u"!", &error), 0);  // the name is taken
  EXPECT_GT(account("bob"), alice);
  long long id = -1;
  EXPECT_EQ(accounts.storedHash(u"alice", &id).toStdString(), "!");
  EXPECT_EQ(id, alice);

  // Balances are 64-bit; no count may fall below zero.
  const long long cards[4] = {0, 1, 0, 0};
  ASSERT_TRUE(accounts.grant(u"alice", 5000000000LL, cards, &error)) << error.toStdString();
  const long long takeAll[4] = {0, -2, 0, 0};
  EXPECT_FALSE(accounts.grant(u"alice", 0, takeAll, &error));
  EXPECT_FALSE(accounts.grant(u"nobody", 1, cards, &error));
  Dictionary<Any> record;
  ASSERT_TRUE(accounts.record(alice, u"2026-01-01", &record));
  EXPECT_EQ(record.get(u"coin").toLongLong(), 5000000000LL + AccountStore::START_COINS);
  EXPECT_TRUE(accounts.spendCard(alice, u"room_join_card"));
  EXPECT_FALSE(accounts.spendCard(alice, u"room_join_card"));
  EXPECT_FALSE(accounts.spendCard(alice, u"no_such_column"));
  EXPECT_TRUE(accounts.signIn(alice, u"2026-01-01", 10));
  EXPECT_FALSE(accounts.signIn(alice, u"2026-01-01", 10));

  // Sessions: known by their text, gone after closing.
  const String session = accounts.openSession(alice, 7, 1000);
  long long user = -1, mark = -1;
  ASSERT_TRUE(accounts.useSession(session, 1010, 60, &user, &mark));
  EXPECT_EQ(user, alice);
  EXPECT_EQ(mark, 7);
  EXPECT_FALSE(accounts.useSession(session, 2000, 60, &user, &mark));  // unused too long
}

TEST_P(StoreTest, RoomsSeatsAndTheHall) {
  RoomStore rooms(&m_db);
  const long long host = account("host");
  const long long guest = account("guest");
  const long long other = account("other");
  const long long first = room(host, 2, "k1", 30001);
  ASSERT_TRUE(rooms.addGuest(first, guest, 0));
  RoomStore::Seats seats;
  ASSERT_EQ(rooms.seats(first, &seats), Found::YES);
  EXPECT_EQ(seats.members, 2);
  EXPECT_EQ(seats.capacity, 2);
  EXPECT_EQ(rooms.seats(first + 1000, &seats), Found::NO);
  EXPECT_EQ(rooms.setStatus(first, guest, 2), Found::YES);
  EXPECT_EQ(rooms.setStatus(first, other, 2), Found::NO);
  EXPECT_EQ(rooms.removeGuest(first, other), Found::NO);

  const long long second = room(other, 5, "k2", 30002);
  RoomStore::HallFilter filter;
  Array<Any> briefs;
  int total = 0;
  ASSERT_TRUE(rooms.briefs(filter, 0, 10, &briefs, &total));
  EXPECT_EQ(total, 2);
  ASSERT_EQ(briefs.count(), 2);
  EXPECT_EQ(briefs[0].as<Dictionary<Any>>().get(u"id").toLongLong(), second);  // newest first
  EXPECT_EQ(briefs[1].as<Dictionary<Any>>().get(u"guests").toInt(), 1);
  filter.caption = u"room K1";  // any case
  briefs.clear();
  ASSERT_TRUE(rooms.briefs(filter, 0, 10, &briefs, &total));
  EXPECT_EQ(total, 1);
  EXPECT_EQ(briefs.count(), 1);

  // A room of a tunnel server of its own is offline (no delay, host not playing) until that
  // server writes back that the host's agent is bound, and again once the server falls silent.
  ASSERT_TRUE(rooms.setPing(first, 42));
  ASSERT_EQ(rooms.setStatus(first, host, 2), Found::YES);
  {
    // Until then (as on a single server) the host's own report is the room's delay.
    RoomStore::Room record;
    ASSERT_EQ(rooms.room(first, 1010, &record), Found::YES);
    EXPECT_EQ(record.ping, 42);
  }
  TunnelStore tunnels(&m_db);
  TunnelStore::Registration server;
  server.id = 1;
  server.host = u"t1.example";
  server.controlPort = 7001;
  server.portFirst = 30001;
  server.portLast = 30003;
  server.seen = 1000;
  ASSERT_TRUE(tunnels.registerServer(server));
  auto hallRow = [&](long long now) {
    RoomStore::HallFilter all;
    all.now = now;
    Array<Any> rows;
    int count = 0;
    EXPECT_TRUE(rooms.briefs(all, 0, 10, &rows, &count));
    for (const Any& row : rows) {
      const Dictionary<Any>& brief = row.as<Dictionary<Any>>();
      if (brief.get(u"id").toLongLong() == first) return brief;
    }
    return Dictionary<Any>();
  };
  EXPECT_EQ(hallRow(1010).get(u"ping").toInt(), -1);
  // Bound, it shows the delay the tunnel server measured to the host; the host's own report
  // no longer replaces it.
  ASSERT_TRUE(tunnels.setHostsOnline(1, {{u"k1", 17}}));
  EXPECT_EQ(hallRow(1010).get(u"ping").toInt(), 17);
  EXPECT_EQ(hallRow(1010).get(u"host_status").toInt(), 2);
  ASSERT_TRUE(rooms.setPing(first, 42));
  RoomStore::Room record;
  ASSERT_EQ(rooms.room(first, 1010, &record), Found::YES);
  EXPECT_EQ(record.ping, 17);
  ASSERT_TRUE(tunnels.setHostOnline(u"k1", true, 23));
  EXPECT_EQ(hallRow(1010).get(u"ping").toInt(), 23);
  ASSERT_TRUE(tunnels.setHostOnline(u"k1", false, 23));
  EXPECT_EQ(hallRow(1010).get(u"ping").toInt(), -1);
  ASSERT_TRUE(tunnels.setHostsOnline(1, {{u"k1", 9}}));
  EXPECT_EQ(hallRow(1010).get(u"ping").toInt(), 9);
  EXPECT_EQ(hallRow(1000 + TunnelStore::LIVE_SECONDS).get(u"ping").toInt(), -1);
  EXPECT_EQ(hallRow(1000 + TunnelStore::LIVE_SECONDS).get(u"host_status").toInt(), 0);
  ASSERT_EQ(rooms.room(first, 1000 + TunnelStore::LIVE_SECONDS, &record), Found::YES);
  EXPECT_EQ(record.ping, -1);
  // Its free ports skip the ones its rooms hold.
  EXPECT_EQ(tunnels.freePort(server, 0), 30003);

  // The host leaving everything closes the host's room and frees its seats.
  RoomStore::ClosedRooms closed;
  {
    SqlTransaction transaction(&m_db);
    ASSERT_TRUE(transaction.isOpen());
    ASSERT_TRUE(rooms.leaveAll(host, &closed));
    ASSERT_TRUE(transaction.commit());
  }
  ASSERT_EQ(closed.ids.count(), 1);
  EXPECT_EQ(closed.keys[0].toStdString(), "k1");
  EXPECT_FALSE(rooms.isMember(first, guest));
  std::set<int> ports;
  ASSERT_TRUE(rooms.usedPorts(&ports));
  EXPECT_EQ(ports, std::set<int>({30002}));
}

TEST_P(StoreTest, ChatIsSeenByMembersAfterTheyCameIn) {
  RoomStore rooms(&m_db);
  ChatStore chat(&m_db);
  const long long host = account("host");
  const long long late = account("late");
  const long long roomId = room(host, 5, "k", 30001);
  auto send = [&](int type, long long room, const char* text) {
    SqlTransaction transaction(&m_db);
    const long long id = chat.insert(type, room, host, u"h", String::fromUtf8(text), 1000);
    EXPECT_TRUE(transaction.commit());
    return id;
  };
  const long long early = send(1, roomId, "before");
  ASSERT_TRUE(rooms.addGuest(roomId, late, chat.newestId()));
  const long long global = send(0, -1, "everyone");
  const long long after = send(1, roomId, "after");
  EXPECT_LT(early, global);
  EXPECT_LT(global, after);
  Dictionary<Any> message;
  ASSERT_EQ(chat.next(0, late, &message), Found::YES);  // the early room message is skipped
  EXPECT_EQ(message.get(u"id").toLongLong(), global);
  ASSERT_EQ(chat.next(global, late, &message), Found::YES);
  EXPECT_EQ(message.get(u"content").toString(), u"after");
  EXPECT_EQ(chat.next(after, late, &message), Found::NO);
  ASSERT_TRUE(chat.prune(1));
  EXPECT_EQ(chat.newestId(), after);
  EXPECT_EQ(chat.next(0, host, &message), Found::YES);
  EXPECT_EQ(message.get(u"id").toLongLong(), after);
}

// Two API processes at once: each case runs the same change on two connections started together
// and counts how many succeeded.
TEST_P(StoreTest, ConcurrentChangesHappenOnce) {
  const long long host = account("host");
  const long long a = account("a");
  const long long b = account("b");
  SqlDatabase second;
  open(&second);
  SqlDatabase* connections[2] = {&m_db, &second};
  const long long guests[2] = {a, b};

  auto race = [&](const std::function<bool(SqlDatabase*, int)>& change) {
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    auto run = [&](int i) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      if (change(connections[i], i)) ++done;
    };
    std::thread left(run, 0), right(run, 1);
    left.join();
    right.join();
    return done.load();
  };

  // The last seat: both read a free seat, wait a moment, and take it, inside a transaction.
  const long long roomId = room(host, 2, "seat", 30001);
  EXPECT_EQ(race([&](SqlDatabase* db, int i) {
              SqlTransaction transaction(db);
              RoomStore::Seats seats;
              if (!transaction.isOpen() || RoomStore(db).seats(roomId, &seats) != Found::YES ||
                  seats.members >= seats.capacity)
                return false;
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              return RoomStore(db).addGuest(roomId, guests[i], 0) && transaction.commit();
            }),
            1);
  RoomStore::Seats seats;
  ASSERT_EQ(RoomStore(&m_db).seats(roomId, &seats), Found::YES);
  EXPECT_EQ(seats.members, 2);

  // One card, spent by both.
  const long long one[4] = {0, 1, 0, 0};
  String error;
  ASSERT_TRUE(AccountStore(&m_db).grant(u"a", 0, one, &error));
  EXPECT_EQ(
      race([&](SqlDatabase* db, int) { return AccountStore(db).spendCard(a, u"room_join_card"); }),
      1);

  // One room, closed by both: only one of them stops its tunnel.
  std::atomic<int> listed{0};
  EXPECT_EQ(race([&](SqlDatabase* db, int) {
              RoomStore::ClosedRooms closed;
              const bool ok = RoomStore(db).close(roomId, &closed);
              listed += closed.ids.count();
              return ok;
            }),
            2);
  EXPECT_EQ(listed.load(), 1);

  // Chat numbers in commit order: the second writer waits for the first one's commit, so a
  // reader that saw the second message cannot miss the first.
  std::atomic<long long> firstCommitted{0}, secondCommitted{0};
  std::atomic<bool> firstInside{false};
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  std::thread writer([&] {
    SqlTransaction transaction(&m_db);
    ChatStore(&m_db).insert(0, -1, a, u"a", u"first", 1000);
    firstInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Taken as the commit starts: the second writer cannot be done before it.
    firstCommitted = now();
    EXPECT_TRUE(transaction.commit());
  });
  while (!firstInside) std::this_thread::yield();
  {
    SqlTransaction transaction(&second);
    ChatStore(&second).insert(0, -1, b, u"b", u"second", 1000);
    EXPECT_TRUE(transaction.commit());
    secondCommitted = now();
  }
  writer.join();
  EXPECT_GE(secondCommitted.load(), firstCommitted.load());
  Dictionary<Any> message;
  ASSERT_EQ(ChatStore(&m_db).next(0, a, &message), Found::YES);
  EXPECT_EQ(message.get(u"content").toString(), u"first");
}

// Two API processes share their guessing counts: what one counted, the other refuses; a window
// that ended starts anew; a forgiven attempt no longer counts.
TEST_P(StoreTest, GuessingCountsAreSharedBetweenProcesses) {
  SqlDatabase second;
  open(&second);
  AttemptStore firstCounts(&m_db), secondCounts(&second);
  AttemptLimit first(AttemptRule{3, 600000}), other(AttemptRule{3, 600000});
  first.share(&firstCounts, u"login");
  other.share(&secondCounts, u"login");
  first.record(u"alice");
  other.record(u"alice");
  first.record(u"alice");
  EXPECT_FALSE(other.allowed(u"alice"));
  EXPECT_TRUE(other.allowed(u"bob"));
  EXPECT_EQ(other.count(u"alice"), 3);
  other.forgive(u"alice");
  EXPECT_TRUE(first.allowed(u"alice"));
  first.clear(u"alice");
  EXPECT_EQ(other.count(u"alice"), 0);
  // Another limit's counts are its own.
  AttemptLimit rooms(AttemptRule{1, 600000});
  rooms.share(&secondCounts, u"room");
  other.record(u"alice");
  EXPECT_TRUE(rooms.allowed(u"alice"));

  AttemptLimit brief(AttemptRule{1, 200});
  brief.share(&firstCounts, u"brief");
  brief.record(u"k");
  EXPECT_FALSE(brief.allowed(u"k"));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(brief.allowed(u"k"));
  brief.record(u"k");  // a new window
  EXPECT_EQ(brief.count(u"k"), 1);
  // Pruning takes the rows of old windows only.
  EXPECT_TRUE(firstCounts.prune(60000));
  EXPECT_EQ(brief.count(u"k"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(firstCounts.prune(100));
  EXPECT_EQ(firstCounts.count("brief:k", 600000), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(StoreSchemaTest, AnOldSqliteFileIsMigratedOnOpen) {
  char pattern[] = "/tmp/vantorel-store-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string path = dir + "/vantorel.sqlite3";
  // A file of the first versions: no version table, rooms without is_bot.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                         "NULL UNIQUE, nick TEXT NOT NULL, pwd_hash TEXT NOT NULL, coin INTEGER "
                         "NOT NULL DEFAULT 0, room_capacity_card INTEGER NOT NULL DEFAULT 0, "
                         "room_join_card INTEGER NOT NULL DEFAULT 0, global_chat_card INTEGER NOT "
                         "NULL DEFAULT 0, nick_change_card INTEGER NOT NULL DEFAULT 0, signin_day "
                         "TEXT NOT NULL DEFAULT '', create_time INTEGER NOT NULL);"
                         "CREATE TABLE rooms (id INTEGER PRIMARY KEY AUTOINCREMENT, caption TEXT "
                         "NOT NULL, capacity INTEGER NOT NULL, pwd TEXT NOT NULL, game_version_id "
                         "INTEGER NOT NULL, tunnel_server_id INTEGER NOT NULL, host_user_id "
                         "INTEGER NOT NULL, tunnel_key TEXT NOT NULL UNIQUE, tunnel_port INTEGER "
                         "NOT NULL, ping INTEGER NOT NULL DEFAULT -1, create_time INTEGER NOT "
                         "NULL, host_seen INTEGER NOT NULL);"
                         "INSERT INTO users (name, nick, pwd_hash, coin, create_time) VALUES "
                         "('old', 'Old', '!', 42, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  {
    SqlDatabase db;
    String error;
    ASSERT_TRUE(db.open(String::fromUtf8(path), &error)) << error.toStdString();
    EXPECT_EQ(StoreSchema::version(db.connection()), StoreSchema::VERSION);
    Dictionary<Any> record;
    long long id = -1;
    AccountStore(&db).storedHash(u"old", &id);
    ASSERT_TRUE(AccountStore(&db).record(id, u"", &record));
    EXPECT_EQ(record.get(u"coin").toLongLong(), 42);
    // The new column is there: the sweep's query runs.
    Array<long long> silent;
    EXPECT_TRUE(RoomStore(&db).silentRooms(0, &silent));
  }
  // Opening again changes nothing; a file from a newer program is refused, untouched.
  {
    SqlDatabase db;
    String error;
    ASSERT_TRUE(db.open(String::fromUtf8(path), &error)) << error.toStdString();
    ASSERT_TRUE(db.exec("UPDATE schema_version SET version = 999"));
  }
  SqlDatabase db;
  String error;
  EXPECT_FALSE(db.open(String::fromUtf8(path), &error));
  EXPECT_NE(error.toStdString().find("newer"), std::string::npos) << error.toStdString();
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(StoreSchemaTest, PostgresParametersAreNumbered) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT ? , ?", "SELECT $1 , $2"},
      {"WHERE (?1 < 0 OR a = ?1) AND b = ?2", "WHERE ($1 < 0 OR a = $1) AND b = $2"},
      {"WHERE pwd <> '' AND x = '?' AND y = ?", "WHERE pwd <> '' AND x = '?' AND y = $1"},
      {"VALUES ('it''s ?', ?)", "VALUES ('it''s ?', $1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PostgresConnection::numberParameters(c.sql), c.expected) << c.sql;
}

TEST(PostgresStoreTest, PasswordsStayOffTheAddressAndARestartIsSurvived) {
  if (pgtest::PostgresCluster::binaries().empty())
    GTEST_SKIP() << "PostgreSQL's programs are not installed: the PostgreSQL store is not tested";
  std::string failure;
  pgtest::PostgresCluster* pg = cluster(&failure);
  ASSERT_TRUE(pg) << failure;
  const std::string target = pg->createDatabase("restart_" + std::to_string(getpid()), &failure);
  ASSERT_FALSE(target.empty()) << failure;

  SqlDatabase db;
  String error;
  const std::string withPassword =
      "postgresql://vantorel:secret@127.0.0.1:" + std::to_string(pg->port()) + "/postgres";
  EXPECT_FALSE(db.open(String::fromUtf8(withPassword), &error));
  EXPECT_NE(error.toStdString().find("VANTOREL_STORE_PASSWORD"), std::string::npos);

  ASSERT_TRUE(db.open(String::fromUtf8(target), &error)) << error.toStdString();
  String why;
  ASSERT_GT(AccountStore(&db).insert(u"alice", u"A", u"!", &why), 0);
  const String session = AccountStore(&db).openSession(1, 0, 1000);
  // The server goes away: statements fail (no hang), a transaction does not open.
  ASSERT_TRUE(pg->stopServer());
  long long id = -1, mark = -1;
  bool failed = false;
  EXPECT_TRUE(AccountStore(&db).storedHash(u"alice", &id, &failed).isEmpty());
  EXPECT_TRUE(failed);  // not "no such account"
  EXPECT_FALSE(AccountStore(&db).useSession(session, 1010, 60, &id, &mark, &failed));
  EXPECT_TRUE(failed);  // not "no such session": nobody is logged out by an outage
  {
    SqlTransaction during(&db);
    EXPECT_FALSE(during.isOpen());
  }
  // Back again: the same connection object works without being opened by hand.
  ASSERT_TRUE(pg->startServer());
  EXPECT_EQ(AccountStore(&db).storedHash(u"alice", &id, &failed).toStdString(), "!");
  EXPECT_FALSE(failed);
  EXPECT_GT(id, 0);
  EXPECT_TRUE(AccountStore(&db).useSession(session, 1010, 60, &id, &mark, &failed));
}

}  // namespace
}  // namespace server
}  // namespace gt
