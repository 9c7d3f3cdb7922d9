#include "server/store/SqlStatement.h"

#include <sqlite3.h>

namespace gt {
namespace server {

using core::String;

SqlStatement::SqlStatement(sqlite3* db, const char* sql) {
  if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
    m_stmt = nullptr;
    m_failed = true;
  }
}

SqlStatement::~SqlStatement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

SqlStatement& SqlStatement::bind(int index, long long value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

SqlStatement& SqlStatement::bind(int index, const String& value) {
  if (m_stmt) {
    const std::string utf8 = value.toStdString();
    sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

SqlStatement& SqlStatement::bindNull(int index) {
  if (m_stmt) sqlite3_bind_null(m_stmt, index);
  return *this;
}

bool SqlStatement::step() {
  if (!m_stmt) return false;
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) m_failed = true;
  return false;
}

bool SqlStatement::run() {
  if (!m_stmt) return false;
  const int rc = sqlite3_step(m_stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) m_failed = true;
  return !m_failed;
}

long long SqlStatement::int64(int column) const {
  return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

String SqlStatement::text(int column) const {
  if (!m_stmt) return String();
  const unsigned char* bytes = sqlite3_column_text(m_stmt, column);
  if (!bytes) return String();
  return String::fromUtf8(reinterpret_cast<const char*>(bytes),
                          sqlite3_column_bytes(m_stmt, column));
}

bool SqlStatement::isNull(int column) const {
  return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

}  // namespace server
}  // namespace gt
