/*
 * Wraps a back-end cursor so that a statement made on a closed or missing database is a no-op:
 * binds do nothing, step and run return false, and reads give 0, empty text or null.
 */
#include "server/store/SqlStatement.h"

#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

using core::String;

// No cursor is made when db is null or not open; isValid() and failed() then report it.
SqlStatement::SqlStatement(SqlDatabase* db, const char* sql) {
  if (db && db->connection()) m_cursor = db->connection()->prepare(sql);
}

SqlStatement::~SqlStatement() = default;

SqlStatement& SqlStatement::bind(int index, long long value) {
  if (m_cursor) m_cursor->bind(index, value);
  return *this;
}

SqlStatement& SqlStatement::bind(int index, const String& value) {
  if (m_cursor) m_cursor->bind(index, value);
  return *this;
}

SqlStatement& SqlStatement::bindNull(int index) {
  if (m_cursor) m_cursor->bindNull(index);
  return *this;
}

bool SqlStatement::step() {
  return m_cursor && m_cursor->step();
}

bool SqlStatement::run() {
  return m_cursor && m_cursor->run();
}

long long SqlStatement::int64(int column) const {
  return m_cursor ? m_cursor->int64(column) : 0;
}

String SqlStatement::text(int column) const {
  return m_cursor ? m_cursor->text(column) : String();
}

bool SqlStatement::isNull(int column) const {
  return !m_cursor || m_cursor->isNull(column);
}

}  // namespace server
}  // namespace gt
