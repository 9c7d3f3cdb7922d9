#pragma once
// One write transaction on a SqlDatabase: every statement between construction and commit()
// lands together or not at all; an object destroyed without a successful commit rolls back.
// Lives on the stack of the code that changes several rows; the database's thread only.

#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class SqlTransaction {
 public:
  // Takes the database's write lock at once, so a second process (an operator command beside
  // the server, another API process) waits for it instead of failing half-way through.
  explicit SqlTransaction(SqlDatabase* db);
  ~SqlTransaction();
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  // False when BEGIN failed (a busy or closed database): nothing may be written then.
  bool isOpen() const { return m_open; }
  // False when the transaction was not open or COMMIT failed (everything is rolled back then).
  [[nodiscard]] bool commit();

 private:
  SqlDatabase* m_db;
  bool m_open = false;
};

}  // namespace server
}  // namespace gt
