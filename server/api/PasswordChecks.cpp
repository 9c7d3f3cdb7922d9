#include "server/api/PasswordChecks.h"

#include <memory>

#include "server/api/PasswordHash.h"
#include "server/app/ServerLog.h"

namespace gt {
namespace server {

using core::String;

const char16_t* const PasswordChecks::LIMITED_TEXT = u"密码错误次数过多，请稍后再试";
const char16_t* const PasswordChecks::BUSY_TEXT = u"服务器繁忙，请稍后再试";

PasswordChecks::PasswordChecks(AccountStore* accounts, WorkerPool* pool, const ApiOptions& options)
    : m_accounts(accounts),
      m_pool(pool),
      m_perAccount(options.loginPerAccount),
      m_perAddress(options.loginPerAddress) {}

void PasswordChecks::check(const String& name, const String& password, const net::IpAddress& remote,
                           std::function<void(Result, long long)> done) {
  // Names are compared as the database does; an unknown name is counted like a known one, so
  // the refusal tells nothing about which names exist.
  const String accountKey = name;
  const String addressKey = remote.toString();
  if (!m_perAccount.allowed(accountKey)) {
    // Only a well-formed name goes into the log: anything else could forge log lines.
    ServerLog::refusal(u"api", u"too many failed password checks for one account",
                       AccountStore::checkName(name).isEmpty() ? name : String(u"(a bad name)"));
    done(Result::LIMITED, -1);
    return;
  }
  if (!m_perAddress.allowed(addressKey)) {
    ServerLog::refusal(u"api", u"too many failed password checks from one address", addressKey);
    done(Result::LIMITED, -1);
    return;
  }
  long long userId = -1;
  String stored = m_accounts->storedHash(name, &userId);
  if (userId < 0) stored = PasswordHash::DUMMY;
  auto matched = std::make_shared<bool>(false);
  // Counted before the check, so that parallel requests cannot run past the limit; a good
  // password takes its attempt back.
  m_perAccount.record(accountKey);
  m_perAddress.record(addressKey);
  const bool queued = m_pool->submit(
      [matched, stored, password] { *matched = PasswordHash::verify(stored, password); },
      [this, matched, userId, accountKey, addressKey, done] {
        if (*matched && userId >= 0) {
          m_perAccount.clear(accountKey);
          m_perAddress.forgive(addressKey);
          done(Result::OK, userId);
        } else {
          done(Result::WRONG, -1);
        }
      });
  if (!queued) {
    m_perAccount.forgive(accountKey);
    m_perAddress.forgive(addressKey);
    ServerLog::refusal(u"api", u"password checks busy", addressKey);
    done(Result::BUSY, -1);
  }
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
