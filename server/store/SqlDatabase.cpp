/*
 * Opens the store's database on a back-end chosen by the target's prefix, migrates its schema and
 * forwards statements and counters to the one connection it owns. While nothing is open, each
 * forwarder returns a neutral value: false, -1, 0 or the SQLite kind.
 */
#include "server/store/SqlDatabase.h"

#include "server/store/PostgresConnection.h"
#include "server/store/SqliteConnection.h"
#include "server/store/StoreSchema.h"

namespace gt {
namespace server {

using core::String;

SqlDatabase::~SqlDatabase() {
  close();
}

bool SqlDatabase::isServerAddress(const String& target) {
  return target.startsWith(u"postgresql://") || target.startsWith(u"postgres://");
}

bool SqlDatabase::open(const String& target, String* error) {
  // Closing first means a failed open leaves the database closed rather than still on an earlier
  // connection.
  close();
  if (isServerAddress(target)) {
    std::unique_ptr<PostgresConnection> server(new PostgresConnection());
    if (!server->open(target, error)) return false;
    m_connection = std::move(server);
  } else {
    std::unique_ptr<SqliteConnection> file(new SqliteConnection());
    if (!file->open(target, error)) return false;
    m_connection = std::move(file);
  }
  String why;
  // A connection is kept only if migration succeeds. The message names a file by its path but a
  // server only as (PostgreSQL), so the address never appears in it.
  if (!StoreSchema::migrate(m_connection.get(), &why)) {
    *error = u"cannot set up the database " +
             (isServerAddress(target) ? String(u"(PostgreSQL)") : target) + u": " + why;
    close();
    return false;
  }
  return true;
}

void SqlDatabase::close() {
  m_connection.reset();
}

SqlConnection::Kind SqlDatabase::kind() const {
  return m_connection ? m_connection->kind() : SqlConnection::Kind::SQLITE;
}

bool SqlDatabase::exec(const char* sql) {
  return m_connection && m_connection->exec(sql);
}

long long SqlDatabase::lastInsertId() {
  return m_connection ? m_connection->lastInsertId() : -1;
}

int SqlDatabase::changes() const {
  return m_connection ? m_connection->changes() : 0;
}

}  // namespace server
}  // namespace gt
