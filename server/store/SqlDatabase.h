#pragma once
// The web API's SQLite file: opened once by the ApiServer, which uses it on its loop thread
// only, and by the operator commands, which may run beside a live server (WAL lets them). Thin
// on purpose: statements are written where they are used.

#include "core/lang/String.h"
#include "server/store/SqlStatement.h"

struct sqlite3;

namespace gt {
namespace server {

class SqlDatabase {
 public:
  SqlDatabase() = default;
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Opens (creating) the file and applies the schema; false with a message.
  bool open(const core::String& path, core::String* error);
  void close();
  bool isOpen() const { return m_db != nullptr; }

  // Runs one or more statements without parameters; false on an error.
  bool exec(const char* sql);
  long long lastInsertId() const;
  // Rows touched by the last INSERT, UPDATE or DELETE.
  int changes() const;
  sqlite3* handle() const { return m_db; }

 private:
  bool _hasColumn(const char* table, const char* column);
  bool _addColumn(const char* table, const char* column, const char* definition);

  sqlite3* m_db = nullptr;
};

}  // namespace server
}  // namespace gt
