/*
 * Implements SqlConnection over libpq. open parses the address, refuses one that carries a
 * password, connects and applies the session settings. Each PostgresCursor collects bound values
 * as text with a type OID. It sends them in one PQexecParams call on its first step() or run(),
 * then walks the result rows. live() reconnects a lost connection only outside a transaction,
 * using the state that noteStatement tracks from the outcomes of BEGIN, COMMIT and ROLLBACK, and
 * then restores the settings and the LISTEN. begin() pairs BEGIN with an advisory lock held until
 * the transaction ends.
 */
#include "server/store/PostgresConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace gt {
namespace server {

using core::String;

namespace {

// PostgreSQL's built-in type OIDs for int8 and text.
const unsigned int INT8_TYPE = 20;
const unsigned int TEXT_TYPE = 25;

class PostgresCursor final : public SqlCursor {
 public:
  PostgresCursor(PostgresConnection* connection, const char* sql)
      : m_connection(connection), m_sql(PostgresConnection::numberParameters(sql)) {}
  ~PostgresCursor() override {
    if (m_result) PQclear(m_result);
  }
  PostgresCursor(const PostgresCursor&) = delete;
  PostgresCursor& operator=(const PostgresCursor&) = delete;

  bool isValid() const override { return !m_failed; }
  // Numbers travel as decimal text tagged int8.
  void bind(int index, long long value) override { _set(index, std::to_string(value), INT8_TYPE); }
  void bind(int index, const String& value) override {
    _set(index, value.toStdString(), TEXT_TYPE);
  }
  void bindNull(int index) override {
    // A null value pointer makes the parameter NULL; type 0 leaves its type to the server.
    _set(index, std::string(), 0);
    m_nulls[static_cast<size_t>(index - 1)] = true;
  }
  // The first call executes and lands on row 0; later calls advance. With two rows, the calls
  // return true, true, then false.
  bool step() override {
    if (!m_result) {
      if (!_execute()) return false;
      m_row = 0;
    } else {
      ++m_row;
    }
    return m_row < PQntuples(m_result);
  }
  // Executes at most once; a second run() reports the first outcome.
  bool run() override { return m_result ? !m_failed : _execute(); }
  bool failed() const override { return m_failed; }
  long long int64(int column) const override {
    const char* value = _value(column);
    if (!value) return 0;
    // In text results a boolean arrives as "t" or "f".
    if (value[0] == 't' && value[1] == 0) return 1;  // a boolean column
    if (value[0] == 'f' && value[1] == 0) return 0;
    return std::strtoll(value, nullptr, 10);
  }
  String text(int column) const override {
    const char* value = _value(column);
    return value ? String::fromUtf8(value, PQgetlength(m_result, m_row, column)) : String();
  }
  bool isNull(int column) const override {
    return !_inRange(column) || PQgetisnull(m_result, m_row, column);
  }

 private:
  void _set(int index, std::string value, unsigned int type) {
    // Only indexes 1 to 64 are kept. Skipped indexes below the highest one set are sent as empty,
    // untyped, non-null texts.
    if (index < 1 || index > 64) return;
    const size_t at = static_cast<size_t>(index - 1);
    if (m_values.size() <= at) {
      m_values.resize(at + 1);
      m_types.resize(at + 1, 0);
      m_nulls.resize(at + 1, false);
    }
    m_values[at] = std::move(value);
    m_types[at] = type;
    m_nulls[at] = false;
  }
  bool _execute() {
    PGconn* conn = m_connection->live();
    if (!conn) {
      m_failed = true;
      return false;
    }
    std::vector<const char*> values;
    std::vector<Oid> types;
    for (size_t i = 0; i < m_values.size(); ++i) {
      values.push_back(m_nulls[i] ? nullptr : m_values[i].c_str());
      types.push_back(m_types[i]);
    }
    m_result = PQexecParams(conn, m_sql.c_str(), static_cast<int>(values.size()), types.data(),
                            values.data(), nullptr, nullptr, 0);
    // A null result from libpq counts as a fatal error.
    const ExecStatusType status = m_result ? PQresultStatus(m_result) : PGRES_FATAL_ERROR;
    m_failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    m_connection->noteStatement(m_sql.c_str(), !m_failed);
    // PQcmdTuples gives the affected row count as text; an empty text becomes 0.
    if (!m_failed) m_connection->setChanges(std::atoi(PQcmdTuples(m_result)));
    // Clearing a failed result leaves the row readers with no result, so they return null or 0.
    if (m_failed && m_result) {
      PQclear(m_result);
      m_result = nullptr;
    }
    m_row = -1;
    return !m_failed;
  }
  bool _inRange(int column) const {
    return m_result && m_row >= 0 && m_row < PQntuples(m_result) && column >= 0 &&
           column < PQnfields(m_result);
  }
  const char* _value(int column) const {
    if (!_inRange(column) || PQgetisnull(m_result, m_row, column)) return nullptr;
    return PQgetvalue(m_result, m_row, column);
  }

  PostgresConnection* m_connection;
  std::string m_sql;
  std::vector<std::string> m_values;
  std::vector<Oid> m_types;
  std::vector<bool> m_nulls;
  PGresult* m_result = nullptr;
  int m_row = -1;
  bool m_failed = false;
};

}  // namespace

PostgresConnection::~PostgresConnection() {
  if (m_conn) PQfinish(m_conn);
}

// "a = ? AND b = ?" becomes "a = $1 AND b = $2". "?2" becomes "$2", since its digits are copied on
// the next passes. A "?" inside '...' stays as it is.
std::string PostgresConnection::numberParameters(const char* sql) {
  std::string out;
  int next = 1;
  bool quoted = false;
  for (const char* p = sql; *p; ++p) {
    if (*p == '\'') quoted = !quoted;
    if (quoted || *p != '?') {
      out += *p;
      continue;
    }
    if (p[1] >= '0' && p[1] <= '9') {
      out += '$';
      continue;  // "?N": the digits follow as they are
    }
    out += "$" + std::to_string(next++);
  }
  return out;
}

bool PostgresConnection::open(const String& address, String* error) {
  const std::string url = address.toStdString();
  char* parseError = nullptr;
  // PQconninfoParse accepts both URIs and key=value text; parseError belongs to libpq and is
  // released with PQfreemem.
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError);
  if (!options) {
    *error = u"cannot read the store address: " +
             (parseError ? String::fromUtf8(parseError).trim() : String(u"out of memory"));
    PQfreemem(parseError);
    return false;
  }
  bool hasPassword = false;
  // libpq ends the options array with an entry whose keyword is null.
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val && option->val[0])
      hasPassword = true;
  }
  PQconninfoFree(options);
  if (hasPassword) {
    *error =
        u"the store address carries a password; give it in VANTOREL_STORE_PASSWORD, PGPASSWORD "
        u"or a password file instead";
    return false;
  }
  std::vector<const char*> keys = {"dbname", "connect_timeout", "client_encoding",
                                   "application_name"};
  // The last argument of PQconnectdbParams (expand_dbname 1) makes libpq read the full address
  // given as dbname; connect_timeout is in seconds.
  std::vector<const char*> values = {url.c_str(), "5", "UTF8", "vantorel-server"};
  const char* password = std::getenv("VANTOREL_STORE_PASSWORD");
  if (password && password[0]) {
    keys.push_back("password");
    values.push_back(password);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  m_conn = PQconnectdbParams(keys.data(), values.data(), 1);
  // On failure m_conn is kept so that lastError() can read libpq's message; the destructor
  // finishes it.
  if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
    *error = u"cannot connect to the store: " + lastError();
    return false;
  }
  _setUp();
  return true;
}

void PostgresConnection::_setUp() {
  // A statement or a lock that waits for ever would hold the API's loop. Commits do not wait for
  // the disk, as SQLite's WAL with synchronous=NORMAL: a crash of the database machine may lose
  // the last moments, never half a change.
  exec(
      "SET statement_timeout = 10000; SET lock_timeout = 5000; SET client_min_messages = warning; "
      "SET synchronous_commit = off");
}

PGconn* PostgresConnection::live() {
  if (!m_conn) return nullptr;
  if (PQstatus(m_conn) == CONNECTION_OK) return m_conn;
  // Inside a transaction the work so far is gone with the connection: the caller fails and
  // rolls back; the next statement after it connects again.
  if (m_inTransaction) return nullptr;
  PQreset(m_conn);
  if (PQstatus(m_conn) != CONNECTION_OK) return nullptr;
  _setUp();
  // LISTEN belongs to the session, so a fresh connection must issue it again.
  if (!m_channel.empty()) exec(("LISTEN " + m_channel).c_str());
  return m_conn;
}

void PostgresConnection::noteStatement(const char* sql, bool ok) {
  // A failed BEGIN leaves the connection outside any transaction.
  if (std::strncmp(sql, "BEGIN", 5) == 0) {
    m_inTransaction = ok;
  } else if (std::strcmp(sql, "COMMIT") == 0 || std::strcmp(sql, "ROLLBACK") == 0) {
    m_inTransaction = false;
  }
}

std::unique_ptr<SqlCursor> PostgresConnection::prepare(const char* sql) {
  return std::unique_ptr<SqlCursor>(new PostgresCursor(this, sql));
}

bool PostgresConnection::exec(const char* sql) {
  // ROLLBACK always runs, so that a broken connection leaves its transaction state behind.
  PGconn* conn = std::strcmp(sql, "ROLLBACK") == 0 ? m_conn : live();
  if (!conn) {
    noteStatement(sql, false);
    return false;
  }
  PGresult* result = PQexec(conn, sql);
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  // COMMIT of a transaction that failed half-way answers "ROLLBACK": nothing was written.
  if (ok && std::strcmp(sql, "COMMIT") == 0 && std::strcmp(PQcmdStatus(result), "COMMIT") != 0)
    ok = false;
  if (result) PQclear(result);
  noteStatement(sql, ok);
  return ok;
}

long long PostgresConnection::lastInsertId() {
  // lastval() is per session, so it answers only after an insert that used a sequence on this same
  // connection.
  PostgresCursor cursor(this, "SELECT lastval()");
  return cursor.step() ? cursor.int64(0) : -1;
}

bool PostgresConnection::begin() {
  if (!exec("BEGIN")) return false;
  // pg_advisory_xact_lock waits for the other writers, up to the lock_timeout set in _setUp, and
  // is released by COMMIT or ROLLBACK.
  const std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(WRITE_LOCK) + ")";
  if (exec(lock.c_str())) return true;
  // Without this, a failed lock would leave the connection inside a transaction.
  exec("ROLLBACK");
  return false;
}

bool PostgresConnection::listen(const char* channel) {
  // Channel names are ours: letters and "_" only.
  for (const char* c = channel; *c; ++c) {
    // The name goes into the SQL unquoted, so only lower-case letters and "_" get through.
    if (!((*c >= 'a' && *c <= 'z') || *c == '_')) return false;
  }
  m_channel = channel;
  return exec(("LISTEN " + m_channel).c_str());
}

bool PostgresConnection::takeNotices() {
  PGconn* conn = live();
  // PQconsumeInput reads whatever has arrived; the loop drains every queued notification, drops
  // its payload, and reports only whether there was one.
  if (!conn || !PQconsumeInput(conn)) return false;
  bool any = false;
  while (PGnotify* notice = PQnotifies(conn)) {
    any = true;
    PQfreemem(notice);
  }
  return any;
}

String PostgresConnection::lastError() const {
  // trim drops the trailing newline that libpq puts on its messages.
  return m_conn ? String::fromUtf8(PQerrorMessage(m_conn)).trim() : String(u"not connected");
}

}  // namespace server
}  // namespace gt
