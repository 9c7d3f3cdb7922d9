#pragma once
// One connection to the store's database, SQLite or PostgreSQL: statements in the SQL both
// understand ("?" or "?N" parameters), write transactions that exclude each other across every
// process sharing the database, and the schema brought to the newest version when opened.
// Owned by a SqlDatabase; used on one thread.

#include <memory>

#include "core/lang/String.h"
#include "server/store/SqlCursor.h"

namespace gt {
namespace server {

class SqlConnection {
 public:
  enum class Kind { SQLITE, POSTGRESQL };

  virtual ~SqlConnection() = default;

  virtual Kind kind() const = 0;
  virtual std::unique_ptr<SqlCursor> prepare(const char* sql) = 0;
  // Runs one or more statements without parameters; false on an error.
  virtual bool exec(const char* sql) = 0;
  // The id the last INSERT of this connection gave its row.
  virtual long long lastInsertId() = 0;
  // Rows touched by the last INSERT, UPDATE or DELETE of this connection.
  virtual int changes() const = 0;
  // Starts a write transaction that holds off every other writer of the database until its
  // COMMIT or ROLLBACK; false when it could not start.
  virtual bool begin() = 0;
  // Listens for notices on channel (PostgreSQL; false elsewhere, where nothing sends them).
  virtual bool listen(const char* channel) {
    (void)channel;
    return false;
  }
  // True when notices arrived since the last call; never blocks.
  virtual bool takeNotices() { return false; }
  // The back-end's text for the last failure.
  virtual core::String lastError() const = 0;
};

}  // namespace server
}  // namespace gt
