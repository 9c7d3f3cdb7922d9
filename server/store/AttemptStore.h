#pragma once
// Guessing counts kept in the store's attempts table, shared by every API process of a service
// (see AttemptCounts). Times are wall-clock milliseconds, which the machines of one service keep
// in step. Rows whose window ended long ago are pruned. Used on the owner's thread.

#include "server/base/AttemptCounts.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class AttemptStore final : public AttemptCounts {
 public:
  explicit AttemptStore(SqlDatabase* db) : m_db(db) {}

  int count(const std::string& key, long long windowMs) override;
  void add(const std::string& key, int delta, long long windowMs) override;
  void clear(const std::string& key) override;
  // Deletes the rows of windows that started before olderThanMs ago.
  bool prune(long long olderThanMs);

 private:
  SqlDatabase* m_db;
};

}  // namespace server
}  // namespace gt
