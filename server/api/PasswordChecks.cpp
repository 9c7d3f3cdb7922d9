#include "server/api/PasswordChecks.h"

#include <memory>

#include "server/base/ServerLog.h"
#include "server/store/PasswordHash.h"

namespace gt {
namespace server {

using core::String;

const char16_t* const PasswordChecks::LIMITED_TEXT = u"密码错误次数过多，请稍后再试";
const char16_t* const PasswordChecks::BUSY_TEXT = u"服务器繁忙，请稍后再试";

PasswordChecks::PasswordChecks(AccountStore* accounts, WorkerPool* pool, const ApiOptions& options)
    : m_accounts(accounts),
      m_pool(pool),
      m_perPair(options.loginPerAccountAndAddress),
      m_perAddress(options.loginPerAddress),
      m_perAccount(options.loginPerAccount),
      m_slowed(AttemptRule{1, options.loginSlowMs}) {}

void PasswordChecks::check(const String& name, const String& password, const net::IpAddress& remote,
                           std::function<void(Result, long long)> done) {
  // Names are compared as the database does; an unknown name is counted like a known one, so
  // the refusal tells nothing about which names exist.
  const String accountKey = name;
  const String addressKey = remote.toString();
  const String pairKey = name + u"\n" + addressKey;
  // Only a well-formed name goes into the log: anything else could forge log lines.
  const String logName = AccountStore::checkName(name).isEmpty() ? name : String(u"(a bad name)");
  if (!m_perPair.allowed(pairKey)) {
    ServerLog::refusal(u"api", u"too many failed password checks for one account", logName);
    done(Result::LIMITED, -1);
    return;
  }
  if (!m_perAddress.allowed(addressKey)) {
    ServerLog::refusal(u"api", u"too many failed password checks from one address", addressKey);
    done(Result::LIMITED, -1);
    return;
  }
  // A name past its ceiling is slowed for the addresses that failed on it; an address that has
  // not failed on it (the owner somewhere else) is not held by the others' guesses.
  if (!m_perAccount.allowed(accountKey) && m_perPair.count(pairKey) > 0) {
    if (!m_slowed.allowed(accountKey)) {
      ServerLog::refusal(u"api", u"password checks of one account slowed", logName);
      done(Result::LIMITED, -1);
      return;
    }
    m_slowed.record(accountKey);
  }
  long long userId = -1;
  bool failed = false;
  String stored = m_accounts->storedHash(name, &userId, &failed);
  if (failed) {
    // The store is away: nothing to check, and nothing counted against anybody.
    done(Result::BUSY, -1);
    return;
  }
  if (userId < 0) stored = PasswordHash::DUMMY;
  auto matched = std::make_shared<bool>(false);
  // Counted before the check, so that parallel requests cannot run past the limit; a good
  // password takes its attempt back.
  m_perPair.record(pairKey);
  m_perAddress.record(addressKey);
  m_perAccount.record(accountKey);
  const bool queued = m_pool->submit(
      [matched, stored, password] { *matched = PasswordHash::verify(stored, password); },
      [this, matched, userId, accountKey, addressKey, pairKey, done] {
        if (*matched && userId >= 0) {
          // Only this address's count is wiped: the owner's login does not reset the count
          // of a stranger's guesses elsewhere.
          m_perPair.clear(pairKey);
          m_perAddress.forgive(addressKey);
          m_perAccount.forgive(accountKey);
          done(Result::OK, userId);
        } else {
          done(Result::WRONG, -1);
        }
      });
  if (!queued) {
    m_perPair.forgive(pairKey);
    m_perAddress.forgive(addressKey);
    m_perAccount.forgive(accountKey);
    ServerLog::refusal(u"api", u"password checks busy", addressKey);
    done(Result::BUSY, -1);
  }
}

void PasswordChecks::shareCounts(AttemptCounts* shared) {
  m_perPair.share(shared, u"login-pair");
  m_perAddress.share(shared, u"login-address");
  m_perAccount.share(shared, u"login-account");
  m_slowed.share(shared, u"login-slowed");
}

bool PasswordChecks::hash(const String& password, std::function<void(const String&)> done) {
  auto stored = std::make_shared<String>();
  if (m_pool->submit([stored, password] { *stored = PasswordHash::hash(password); },
                     [stored, done] { done(*stored); }))
    return true;
  ServerLog::refusal(u"api", u"password checks busy", u"a new account");
  return false;
}

}  // namespace server
}  // namespace gt
