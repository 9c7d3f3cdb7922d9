#pragma once
// The PostgreSQL back-end of the store (libpq): a connection given as a postgresql:// address
// whose password never rides on it (PGPASSWORD, VANTOREL_STORE_PASSWORD or a password file).
// "?" parameters become "$N", numbers are sent as bigint and texts as text. A write transaction
// takes one advisory lock, so writers exclude each other across every API process as SQLite's
// file lock does for one machine. A lost connection is opened again before the next statement
// outside a transaction, so requests fail cleanly while the database is away and work again
// once it is back.

#include <string>

#include "server/store/SqlConnection.h"

struct pg_conn;

namespace gt {
namespace server {

class PostgresConnection final : public SqlConnection {
 public:
  // The advisory lock every write transaction holds.
  static const long long WRITE_LOCK = 0x76616e746f72;

  PostgresConnection() = default;
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Connects to address (postgresql://USER@HOST:PORT/DB?options); false with a message. An
  // address that carries a password is refused: command lines are visible to every user.
  bool open(const core::String& address, core::String* error);

  Kind kind() const override { return Kind::POSTGRESQL; }
  std::unique_ptr<SqlCursor> prepare(const char* sql) override;
  bool exec(const char* sql) override;
  long long lastInsertId() override;
  int changes() const override { return m_changes; }
  bool begin() override;
  core::String lastError() const override;
  bool listen(const char* channel) override;
  bool takeNotices() override;

  // "?" and "?N" outside quoted literals become "$N" (exposed for the tests).
  static std::string numberParameters(const char* sql);

  // For the cursors: the connection, opened again when it was lost outside a transaction;
  // null when it cannot be had.
  pg_conn* live();
  void setChanges(int changes) { m_changes = changes; }
  // Follows the transaction state from the statements' outcomes.
  void noteStatement(const char* sql, bool ok);

 private:
  // The session settings, after every (re)connection.
  void _setUp();

  pg_conn* m_conn = nullptr;
  int m_changes = 0;
  bool m_inTransaction = false;
  // The channel listened to, listened to again after a reconnection.
  std::string m_channel;
};

}  // namespace server
}  // namespace gt
