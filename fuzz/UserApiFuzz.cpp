// Arbitrary request forms against the web API's actions on an in-memory database: every input
// gets a reply with "code" and "msg", and the store never breaks. The session texts "a" and "b"
// stand for two logged-in accounts, so the actions behind the session check are reached.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>

#include "core/lang/Any.h"
#include "core/lang/Binary.h"
#include "server/api/ApiOptions.h"
#include "server/api/PasswordChecks.h"
#include "server/api/UserApi.h"
#include "server/base/FormText.h"
#include "server/base/WorkerPool.h"
#include "server/store/AccountStore.h"
#include "server/store/ApiCatalogue.h"
#include "server/store/SqlDatabase.h"

using gt::core::Any;
using gt::core::Dictionary;
using gt::core::String;
using namespace gt::server;

namespace {

struct World {
  SqlDatabase db;
  ApiOptions options;
  ApiCatalogue catalogue;
  AccountStore* accounts = nullptr;
  // Logins are not fuzzed (see below): the password workers stay idle.
  WorkerPool* workers = nullptr;
  PasswordChecks* passwords = nullptr;
  UserApi* api = nullptr;
  std::set<String> keys;
  String sessionA, sessionB;
  long long calls = 0;

  World() {
    String error;
    char pattern[] = "/tmp/vantorel-api-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    options.dataDir = String::fromUtf8(dir);
    options.roomPortFirst = 30000;
    options.roomPortLast = 30015;
    if (!ApiCatalogue::writeDemo(options.cataloguePath(), options, 8000, 8080, &error) ||
        !catalogue.load(options.cataloguePath(), &error) || !db.open(u":memory:", &error))
      std::abort();
    unlink(options.cataloguePath().toStdString().c_str());
    rmdir(dir);
    accounts = new AccountStore(&db);
    const long long a = accounts->create(u"alice", u"secret-a", u"A", &error);
    const long long b = accounts->create(u"bob", u"secret-b", u"B", &error);
    if (a < 0 || b < 0) std::abort();
    for (const char16_t* card :
         {u"room_capacity_card", u"room_join_card", u"global_chat_card", u"nick_change_card"}) {
      accounts->giveCard(a, card, 1000000);
      accounts->giveCard(b, card, 1000000);
    }
    sessionA = accounts->openSession(a, 0, 4000000000LL);
    sessionB = accounts->openSession(b, 0, 4000000000LL);
    options.sessionTimeoutSeconds = 2000000000;
    UserApi::TunnelHooks hooks;
    // Every second port is "in use", so the allocation's skipping is reached too.
    hooks.addRoom = [this](const String& key, int port, String*) {
      if (port % 2 == 1 || keys.count(key)) return false;
      keys.insert(key);
      return true;
    };
    hooks.removeRoom = [this](const String& key) {
      if (keys.erase(key) != 1) std::abort();  // only rooms that were served get closed
    };
    hooks.controlPort = [] { return 7001; };
    workers = new WorkerPool(nullptr, 1, 1);
    passwords = new PasswordChecks(accounts, workers, options);
    api = new UserApi(&db, accounts, passwords, &catalogue, options, hooks);
  }
};

World& world() {
  static World* instance = new World();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  World& w = world();
  Dictionary<String> form;
  if (!FormText::parse(gt::core::Binary(data, static_cast<int>(size)), &form)) return 0;
  // A login costs a deliberate argon2 round (also for unknown names); too slow to fuzz here.
  if (form.get(u"do") == u"login") return 0;
  const String session = form.get(u"session_id");
  if (session == u"a") form.set(u"session_id", w.sessionA);
  if (session == u"b") form.set(u"session_id", w.sessionB);
  // Every action but a login answers before handle() returns.
  Dictionary<Any> reply;
  bool answered = false;
  w.api->handle(form, gt::net::IpAddress(u"127.0.0.1"), [&](const Dictionary<Any>& answer) {
    if (answered) std::abort();  // exactly one answer
    reply = answer;
    answered = true;
  });
  if (!answered) std::abort();
  const Any* code = reply.find(u"code");
  const Any* msg = reply.find(u"msg");
  if (!code || !code->is<int>() || !msg || !msg->is<String>()) std::abort();
  if (code->toInt() == UserApi::CODE_INTERNAL) std::abort();  // the store itself never fails
  // A logout ends the stand-in session: open a fresh one for the inputs that follow.
  if (form.get(u"do") == u"logout") {
    long long userId = -1, mark = 0;
    const long long now = static_cast<long long>(time(nullptr));
    if (!w.accounts->useSession(w.sessionA, now, 100, &userId, &mark))
      w.sessionA = w.accounts->openSession(1, 0, now);
    if (!w.accounts->useSession(w.sessionB, now, 100, &userId, &mark))
      w.sessionB = w.accounts->openSession(2, 0, now);
  }
  if (++w.calls % 256 == 0) w.api->sweep(static_cast<long long>(time(nullptr)));
  return 0;
}
