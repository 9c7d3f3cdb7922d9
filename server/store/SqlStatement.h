#pragma once
// One statement on a SqlDatabase with positional parameters (1-based, "?" or "?N") and column
// reads (0-based), in the SQL both back-ends understand. Owned by whoever made it, used on the
// thread that owns its SqlDatabase.

#include <memory>

#include "core/lang/String.h"
#include "server/store/SqlCursor.h"

namespace gt {
namespace server {

class SqlDatabase;

class SqlStatement {
 public:
  SqlStatement(SqlDatabase* db, const char* sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // False when the text did not compile (a programming error the caller reports).
  bool isValid() const { return m_cursor && m_cursor->isValid(); }

  SqlStatement& bind(int index, long long value);
  SqlStatement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
  SqlStatement& bind(int index, const core::String& value);
  SqlStatement& bindNull(int index);

  // True while a row is available; false at the end or on an error (see failed()).
  bool step();
  // Runs a statement that returns no rows; false on an error (a constraint, a busy database).
  bool run();
  bool failed() const { return !m_cursor || m_cursor->failed(); }

  long long int64(int column) const;
  int int32(int column) const { return static_cast<int>(int64(column)); }
  core::String text(int column) const;
  bool isNull(int column) const;

 private:
  std::unique_ptr<SqlCursor> m_cursor;
};

}  // namespace server
}  // namespace gt
