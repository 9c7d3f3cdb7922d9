/*
 * Keeps attempt counts per key in the attempts table, one row per name holding a count and the
 * wall-clock start of its window. A row counts only while its window started within the last
 * windowMs. add starts a fresh window once the old one has passed, and prune drops rows whose
 * windows are long gone.
 */
#include "server/store/AttemptStore.h"

#include <time.h>

namespace gt {
namespace server {

using core::String;

namespace {

// Uses wall-clock rather than monotonic time, because window starts are stored and compared across
// processes. For example, 12 s and 345,678,901 ns give 12,345 ms.
long long wallMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int AttemptStore::count(const std::string& key, long long windowMs) {
  SqlStatement query(m_db, "SELECT count FROM attempts WHERE name = ? AND window_start > ?");
  query.bind(1, String::fromUtf8(key)).bind(2, wallMs() - windowMs);
  if (query.step()) return static_cast<int>(query.int64(0));
  // -1 separates a failed query from a key with no live row, which counts as 0.
  return query.failed() ? -1 : 0;
}

void AttemptStore::add(const std::string& key, int delta, long long windowMs) {
  const long long now = wallMs();
  if (delta > 0) {
    // One statement, so that two processes counting at once both count.
    SqlStatement upsert(m_db,
                        "INSERT INTO attempts (name, count, window_start) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (name) DO UPDATE SET "
                        "count = CASE WHEN attempts.window_start <= ?4 THEN ?2 "
                        "ELSE attempts.count + ?2 END, "
                        "window_start = CASE WHEN attempts.window_start <= ?4 THEN ?3 "
                        "ELSE attempts.window_start END");
    // ?4 is the oldest start still inside the window. A row whose window began at or before it is
    // restarted at now with count delta; otherwise delta is added and the start is kept.
    upsert.bind(1, String::fromUtf8(key)).bind(2, delta).bind(3, now).bind(4, now - windowMs).run();
    return;
  }
  // A zero or negative delta only adjusts an existing row and leaves its window as it is. A row
  // brought to zero or below is then deleted.
  SqlStatement update(m_db, "UPDATE attempts SET count = count + ? WHERE name = ?");
  update.bind(1, delta).bind(2, String::fromUtf8(key)).run();
  SqlStatement remove(m_db, "DELETE FROM attempts WHERE name = ? AND count <= 0");
  remove.bind(1, String::fromUtf8(key)).run();
}

void AttemptStore::clear(const std::string& key) {
  SqlStatement remove(m_db, "DELETE FROM attempts WHERE name = ?");
  remove.bind(1, String::fromUtf8(key)).run();
}

bool AttemptStore::prune(long long olderThanMs) {
  SqlStatement remove(m_db, "DELETE FROM attempts WHERE window_start < ?");
  return remove.bind(1, wallMs() - olderThanMs).run();
}

}  // namespace server
}  // namespace gt
