#pragma once
// The web side's password work, off the loop thread and within the guessing limits: a name and
// password are checked (or a new password hashed) on the WorkerPool, failed checks are counted
// per account name and source address, per source address and per account name (a ceiling that
// slows guessing without locking the owner out), and a name that does not exist costs the same
// work as one that does. Shared by the user API and the site pages; owned by the ApiServer; loop
// thread only.

#include <functional>

#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/api/ApiOptions.h"
#include "server/base/AttemptLimit.h"
#include "server/base/WorkerPool.h"
#include "server/store/AccountStore.h"

namespace gt {
namespace server {

class PasswordChecks {
 public:
  enum class Result { OK, WRONG, LIMITED, BUSY };
  // The user-visible texts of the refusals.
  static const char16_t* const LIMITED_TEXT;
  static const char16_t* const BUSY_TEXT;

  PasswordChecks(AccountStore* accounts, WorkerPool* pool, const ApiOptions& options);

  // Checks name and password for a request from remote; done gets the result and the account
  // (-1 unless OK), later on the loop thread, or at once when refused without a check.
  void check(const core::String& name, const core::String& password, const net::IpAddress& remote,
             std::function<void(Result result, long long userId)> done);
  // Keeps the guessing counts in shared (several API processes); null: in this process.
  void shareCounts(AttemptCounts* shared);
  // Hashes password on a worker; done gets its stored form (empty when it could not be made).
  // False, and done is never called, when the workers are busy.
  [[nodiscard]] bool hash(const core::String& password,
                          std::function<void(const core::String& stored)> done);

 private:
  AccountStore* m_accounts;
  WorkerPool* m_pool;
  AttemptLimit m_perPair;
  AttemptLimit m_perAddress;
  AttemptLimit m_perAccount;
  // One check per account name and slow interval, for the names past their ceiling.
  AttemptLimit m_slowed;
};

}  // namespace server
}  // namespace gt
