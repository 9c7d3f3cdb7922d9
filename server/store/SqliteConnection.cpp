#include "server/store/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace gt {
namespace server {

using core::String;

namespace {

// The database holds password hashes, session digests and tunnel keys: only the service's user
// may read it. SQLite gives its "-wal" and "-shm" files the database file's mode.
void restrict(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & 0077) != 0)
    chmod(path.c_str(), info.st_mode & 0600);
}

class SqliteCursor final : public SqlCursor {
 public:
  SqliteCursor(sqlite3* db, const char* sql) {
    if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
      m_stmt = nullptr;
      m_failed = true;
    }
  }
  ~SqliteCursor() override {
    if (m_stmt) sqlite3_finalize(m_stmt);
  }
  SqliteCursor(const SqliteCursor&) = delete;
  SqliteCursor& operator=(const SqliteCursor&) = delete;

  bool isValid() const override { return m_stmt != nullptr; }
  void bind(int index, long long value) override {
    if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  }
  void bind(int index, const String& value) override {
    if (!m_stmt) return;
    const std::string utf8 = value.toStdString();
    sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  void bindNull(int index) override {
    if (m_stmt) sqlite3_bind_null(m_stmt, index);
  }
  bool step() override {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) m_failed = true;
    return false;
  }
  bool run() override {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) m_failed = true;
    return !m_failed;
  }
  bool failed() const override { return m_failed; }
  long long int64(int column) const override {
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
  }
  String text(int column) const override {
    if (!m_stmt) return String();
    const unsigned char* bytes = sqlite3_column_text(m_stmt, column);
    if (!bytes) return String();
    return String::fromUtf8(reinterpret_cast<const char*>(bytes),
                            sqlite3_column_bytes(m_stmt, column));
  }
  bool isNull(int column) const override {
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  bool m_failed = false;
};

}  // namespace

SqliteConnection::~SqliteConnection() {
  if (m_db) sqlite3_close_v2(m_db);
}

bool SqliteConnection::open(const String& path, String* error) {
  const std::string file = path.toStdString();
  const bool inMemory = file == ":memory:";
  if (!inMemory) {
    // Made private before SQLite writes a byte into it.
    const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    restrict(file);
  }
  if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
    *error = u"cannot open the database " + path;
    if (m_db) *error += u": " + String::fromUtf8(sqlite3_errmsg(m_db));
    return false;
  }
  sqlite3_busy_timeout(m_db, 2000);
  // WAL keeps a crash from losing committed accounts; NORMAL sync is enough for a game hall.
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  restrict(file + "-wal");
  restrict(file + "-shm");
  return true;
}

std::unique_ptr<SqlCursor> SqliteConnection::prepare(const char* sql) {
  return std::unique_ptr<SqlCursor>(new SqliteCursor(m_db, sql));
}

bool SqliteConnection::exec(const char* sql) {
  return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

long long SqliteConnection::lastInsertId() {
  return m_db ? sqlite3_last_insert_rowid(m_db) : -1;
}

int SqliteConnection::changes() const {
  return m_db ? sqlite3_changes(m_db) : 0;
}

bool SqliteConnection::begin() {
  // IMMEDIATE takes the write lock at once, so a second process (an operator command beside the
  // server) waits for it instead of failing half-way through.
  return exec("BEGIN IMMEDIATE");
}

String SqliteConnection::lastError() const {
  return m_db ? String::fromUtf8(sqlite3_errmsg(m_db)) : String(u"not open");
}

}  // namespace server
}  // namespace gt
