#pragma once
// The SQLite back-end of the store: one file, opened with write-ahead logging so that the
// operator commands may run beside a live server; writers take the file's write lock at BEGIN.

#include "server/store/SqlConnection.h"

struct sqlite3;

namespace gt {
namespace server {

class SqliteConnection final : public SqlConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens (creating, private to this user) the file; false with a message.
  bool open(const core::String& path, core::String* error);

  Kind kind() const override { return Kind::SQLITE; }
  std::unique_ptr<SqlCursor> prepare(const char* sql) override;
  bool exec(const char* sql) override;
  long long lastInsertId() override;
  int changes() const override;
  bool begin() override;
  core::String lastError() const override;

 private:
  sqlite3* m_db = nullptr;
};

}  // namespace server
}  // namespace gt
