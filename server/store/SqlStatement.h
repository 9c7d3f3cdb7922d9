#pragma once
// One prepared SQLite statement with positional parameters (1-based) and column reads
// (0-based). Owned by whoever prepared it, used on the thread that owns its SqlDatabase.

#include <string>

#include "core/lang/String.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gt {
namespace server {

class SqlStatement {
 public:
  SqlStatement(sqlite3* db, const char* sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // False when the text did not compile (a programming error the caller reports).
  bool isValid() const { return m_stmt != nullptr; }

  SqlStatement& bind(int index, long long value);
  SqlStatement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
  SqlStatement& bind(int index, const core::String& value);
  SqlStatement& bindNull(int index);

  // True while a row is available; false at the end or on an error (see failed()).
  bool step();
  // Runs a statement that returns no rows; false on an error (a constraint, a busy database).
  bool run();
  bool failed() const { return m_failed; }

  long long int64(int column) const;
  int int32(int column) const { return static_cast<int>(int64(column)); }
  core::String text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3_stmt* m_stmt = nullptr;
  bool m_failed = false;
};

}  // namespace server
}  // namespace gt
