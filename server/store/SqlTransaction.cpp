/*
 * m_open is true only between a successful BEGIN and the first COMMIT or ROLLBACK, so the
 * destructor rolls back at most once.
 */
#include "server/store/SqlTransaction.h"

namespace gt {
namespace server {

SqlTransaction::SqlTransaction(SqlDatabase* db) : m_db(db) {
  m_open = m_db->connection() && m_db->connection()->begin();
}

SqlTransaction::~SqlTransaction() {
  if (m_open) m_db->exec("ROLLBACK");
}

bool SqlTransaction::commit() {
  if (!m_open) return false;
  if (m_db->exec("COMMIT")) {
    m_open = false;
    return true;
  }
  // A failed COMMIT is followed by ROLLBACK, so the transaction does not stay open.
  m_db->exec("ROLLBACK");
  m_open = false;
  return false;
}

}  // namespace server
}  // namespace gt
