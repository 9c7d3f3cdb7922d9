#pragma once
// The store's database: a SQLite file (the default, one machine) or a PostgreSQL server (a
// postgresql:// address, any number of processes), opened once by its owner and used on that
// owner's thread. The operator commands may open it beside a live server. Opening brings the
// schema to the newest version. Thin on purpose: the stores write their statements in the SQL
// both back-ends understand.

#include <memory>

#include "core/lang/String.h"
#include "server/store/SqlConnection.h"
#include "server/store/SqlStatement.h"

namespace gt {
namespace server {

class SqlDatabase {
 public:
  SqlDatabase() = default;
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // True for the addresses that name a PostgreSQL server rather than a file.
  static bool isServerAddress(const core::String& target);

  // Opens target (a file path, or a postgresql:// address) and migrates its schema; false with
  // a message.
  bool open(const core::String& target, core::String* error);
  void close();
  bool isOpen() const { return m_connection != nullptr; }
  SqlConnection* connection() const { return m_connection.get(); }
  SqlConnection::Kind kind() const;

  // Runs one or more statements without parameters; false on an error.
  bool exec(const char* sql);
  long long lastInsertId();
  // Rows touched by the last INSERT, UPDATE or DELETE.
  int changes() const;

 private:
  std::unique_ptr<SqlConnection> m_connection;
};

}  // namespace server
}  // namespace gt
