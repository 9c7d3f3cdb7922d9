#pragma once
// Where the counts of an AttemptLimit live when several processes answer the same users (API
// processes behind a load balancer): in a shared store, so that spreading guesses over the
// processes gains nothing. Keys arrive with the limit's own prefix. Used on the owner's thread.

#include <string>

namespace gt {
namespace server {

class AttemptCounts {
 public:
  virtual ~AttemptCounts() = default;
  // The attempts of key in its window (which started less than windowMs ago); -1 when the
  // store cannot say.
  virtual int count(const std::string& key, long long windowMs) = 0;
  // Adds delta (+1 an attempt, -1 one taken back) to key's count; a window that ended starts
  // anew with an addition.
  virtual void add(const std::string& key, int delta, long long windowMs) = 0;
  virtual void clear(const std::string& key) = 0;
};

}  // namespace server
}  // namespace gt
