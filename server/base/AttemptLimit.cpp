/*
 * Counts attempts per key within a fixed window, either in an AttemptCounts store set by share()
 * or in a local map capped at m_maxKeys. Reads ask the store first and use the local map only when
 * there is no store or it answers -1. record, forgive and clear write to the store and to the
 * local map alike, so the local counts are ready whenever the store cannot answer. Windows run on
 * a monotonic clock, so changes to the wall clock neither shorten nor stretch them.
 */
#include "server/base/AttemptLimit.h"

#include <time.h>

namespace gt {
namespace server {

using core::String;

namespace {

// Milliseconds of CLOCK_MONOTONIC: 12 s and 345678901 ns give 12000 + 345 = 12345.
long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// A window ends once windowMs has passed since its first attempt: with windowMs 60000 and start
// 1000 it is over at now 61000.
bool AttemptLimit::_expired(const Entry& entry, long long now) const {
  return now - entry.start >= m_rule.windowMs;
}

// The trailing ":" keeps limits that share one store apart: name "login" and key "ann" give
// "login:ann".
void AttemptLimit::share(AttemptCounts* shared, const String& name) {
  m_shared = shared;
  m_prefix = name.toStdString() + ":";
}

int AttemptLimit::_sharedCount(const String& key) const {
  return m_shared ? m_shared->count(m_prefix + key.toStdString(), m_rule.windowMs) : -1;
}

// A store answer, even 0, decides alone; only -1 falls back to the local entry, where a missing or
// expired one is a fresh window. With attempts 3, counts 0 to 2 pass and 3 is refused.
bool AttemptLimit::allowed(const String& key) const {
  if (m_rule.attempts <= 0) return true;
  const int shared = _sharedCount(key);
  if (shared >= 0) return shared < m_rule.attempts;
  const auto found = m_entries.find(key.toStdString());
  if (found == m_entries.end() || _expired(found->second, monotonicMs())) return true;
  return found->second.count < m_rule.attempts;
}

int AttemptLimit::count(const String& key) const {
  const int shared = _sharedCount(key);
  if (shared >= 0) return shared;
  const auto found = m_entries.find(key.toStdString());
  if (found == m_entries.end() || _expired(found->second, monotonicMs())) return 0;
  return found->second.count;
}

// An expired entry restarts at 1 instead of adding to its old count, and a new key in a full map
// first makes room, so the map loses an entry before it gains one.
void AttemptLimit::record(const String& key) {
  if (m_rule.attempts <= 0) return;
  if (m_shared) m_shared->add(m_prefix + key.toStdString(), 1, m_rule.windowMs);
  const long long now = monotonicMs();
  const std::string name = key.toStdString();
  auto found = m_entries.find(name);
  if (found == m_entries.end()) {
    if (static_cast<int>(m_entries.size()) >= m_maxKeys) _makeRoom(now);
    m_entries.emplace(name, Entry{1, now});
  } else if (_expired(found->second, now)) {
    found->second = Entry{1, now};
  } else {
    ++found->second.count;
  }
}

void AttemptLimit::forgive(const String& key) {
  if (m_shared) m_shared->add(m_prefix + key.toStdString(), -1, m_rule.windowMs);
  auto found = m_entries.find(key.toStdString());
  // At zero the entry is erased, so a later record starts a fresh window.
  if (found != m_entries.end() && --found->second.count <= 0) m_entries.erase(found);
}

void AttemptLimit::clear(const String& key) {
  if (m_shared) m_shared->clear(m_prefix + key.toStdString());
  m_entries.erase(key.toStdString());
}

// One pass erases expired entries and tracks the oldest start among the rest; the oldest live key
// goes only when that pass left the map still full. erase returns the next iterator, which keeps
// the loop valid.
void AttemptLimit::_makeRoom(long long now) {
  auto oldest = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (_expired(it->second, now)) {
      it = m_entries.erase(it);
      continue;
    }
    if (oldest == m_entries.end() || it->second.start < oldest->second.start) oldest = it;
    ++it;
  }
  if (static_cast<int>(m_entries.size()) >= m_maxKeys && oldest != m_entries.end())
    m_entries.erase(oldest);
}

}  // namespace server
}  // namespace gt
