#include "server/store/SqlDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace gt {
namespace server {

using core::String;

namespace {

// AUTOINCREMENT keeps room and message identifiers from ever coming back: a client that still
// holds an old room id or chat position must not land on somebody else's.
const char* const SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  nick TEXT NOT NULL,
  pwd_hash TEXT NOT NULL,
  coin INTEGER NOT NULL DEFAULT 0,
  room_capacity_card INTEGER NOT NULL DEFAULT 0,
  room_join_card INTEGER NOT NULL DEFAULT 0,
  global_chat_card INTEGER NOT NULL DEFAULT 0,
  nick_change_card INTEGER NOT NULL DEFAULT 0,
  signin_day TEXT NOT NULL DEFAULT '',
  create_time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  chat_mark INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rooms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  caption TEXT NOT NULL,
  capacity INTEGER NOT NULL,
  pwd TEXT NOT NULL,
  game_version_id INTEGER NOT NULL,
  tunnel_server_id INTEGER NOT NULL,
  host_user_id INTEGER NOT NULL,
  tunnel_key TEXT NOT NULL UNIQUE,
  tunnel_port INTEGER NOT NULL,
  ping INTEGER NOT NULL DEFAULT -1,
  create_time INTEGER NOT NULL,
  host_seen INTEGER NOT NULL,
  is_bot INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL UNIQUE,
  is_host INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  chat_mark INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type INTEGER NOT NULL,
  room_id INTEGER NOT NULL,
  sender_user_id INTEGER NOT NULL,
  sender_nick TEXT NOT NULL,
  content TEXT NOT NULL,
  create_time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS broadcasts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  color TEXT NOT NULL,
  create_time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS players_room ON players(room_id);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
)SQL";

// The database holds password hashes, session digests and tunnel keys: only the service's user
// may read it. SQLite gives its "-wal" and "-shm" files the database file's mode.
void restrict(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & 0077) != 0)
    chmod(path.c_str(), info.st_mode & 0600);
}

}  // namespace

SqlDatabase::~SqlDatabase() {
  close();
}

bool SqlDatabase::open(const String& path, String* error) {
  close();
  const std::string file = path.toStdString();
  const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (created >= 0) ::close(created);
  restrict(file);
  if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
    *error = u"cannot open the database " + path;
    if (m_db) *error += u": " + String::fromUtf8(sqlite3_errmsg(m_db));
    close();
    return false;
  }
  sqlite3_busy_timeout(m_db, 2000);
  // WAL keeps a crash from losing committed accounts; NORMAL sync is enough for a game hall.
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  restrict(file + "-wal");
  restrict(file + "-shm");
  if (!exec(SCHEMA) || !_addColumn("rooms", "is_bot", "INTEGER NOT NULL DEFAULT 0")) {
    *error = u"cannot set up the database " + path + u": " + String::fromUtf8(sqlite3_errmsg(m_db));
    close();
    return false;
  }
  return true;
}

bool SqlDatabase::_hasColumn(const char* table, const char* column) {
  SqlStatement query(
      m_db,
      (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?").c_str());
  return query.bind(1, String::fromUtf8(column)).step();
}

bool SqlDatabase::_addColumn(const char* table, const char* column, const char* definition) {
  if (_hasColumn(table, column)) return true;
  // Databases of older versions lack the column. Another process may add it at the same time,
  // so a failed ALTER is fine when the column is there afterwards.
  exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition).c_str());
  return _hasColumn(table, column);
}

void SqlDatabase::close() {
  if (m_db) sqlite3_close_v2(m_db);
  m_db = nullptr;
}

bool SqlDatabase::exec(const char* sql) {
  return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

long long SqlDatabase::lastInsertId() const {
  return m_db ? sqlite3_last_insert_rowid(m_db) : -1;
}

int SqlDatabase::changes() const {
  return m_db ? sqlite3_changes(m_db) : 0;
}

}  // namespace server
}  // namespace gt
