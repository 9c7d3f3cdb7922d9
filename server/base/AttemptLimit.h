#pragma once
// Counts attempts of one kind (password checks, room passwords, registrations) per key (an
// account, a source address, a user and room) within a window, so that guessing stays slow:
// a key that used its attempts is refused until its window ends. At most maxKeys keys are
// kept, so a flood of new keys cannot grow memory; with several API processes the counts live
// in the store instead (share()). Owned by the ApiServer; loop thread only.

#include <string>
#include <unordered_map>

#include "core/lang/String.h"
#include "server/base/AttemptCounts.h"

namespace gt {
namespace server {

struct AttemptRule {
  int attempts;  // <= 0: no limit
  int windowMs;
};

class AttemptLimit {
 public:
  static const int DEFAULT_MAX_KEYS = 100000;

  explicit AttemptLimit(AttemptRule rule, int maxKeys = DEFAULT_MAX_KEYS)
      : m_rule(rule), m_maxKeys(maxKeys) {}

  // False when key has used its attempts in its current window.
  bool allowed(const core::String& key) const;
  // The attempts counted for key in its current window.
  int count(const core::String& key) const;
  // Counts one attempt for key.
  void record(const core::String& key);
  // Takes back one attempt of key (one that turned out fine).
  void forgive(const core::String& key);
  // Forgets key's attempts.
  void clear(const core::String& key);
  int keyCount() const { return static_cast<int>(m_entries.size()); }
  // Keeps the counts in shared (not owned; null: in this process again), under name's prefix.
  // A store that cannot answer falls back to this process's own counts.
  void share(AttemptCounts* shared, const core::String& name);

 private:
  struct Entry {
    int count;
    long long start;
  };
  bool _expired(const Entry& entry, long long now) const;
  // Drops expired keys, and the oldest one when every key is still live.
  void _makeRoom(long long now);

  // The shared count of key, or -1.
  int _sharedCount(const core::String& key) const;

  AttemptRule m_rule;
  int m_maxKeys;
  AttemptCounts* m_shared = nullptr;
  std::string m_prefix;
  std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace server
}  // namespace gt
