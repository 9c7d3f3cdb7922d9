#include "server/api/ApiServer.h"

#include <sys/stat.h>
#include <time.h>

#include "core/io/FileSystem.h"
#include "core/lang/Json.h"
#include "server/base/FormText.h"
#include "server/base/ServerLog.h"
#include "server/demo/DemoGameVersion.h"
#include "server/files/FileServer.h"
#include "server/tunnel/TunnelServer.h"

namespace gt {
namespace server {

using core::Any;
using core::Dictionary;
using core::String;

namespace {

// Forms of the API are small; a large body is somebody else's mistake.
HttpServerLimits apiLimits() {
  HttpServerLimits limits;
  limits.maxHeaderBytes = 16 * 1024;
  limits.maxBodyBytes = 64 * 1024;
  limits.maxConnections = 256;
  limits.idleTimeoutMs = 130000;  // the client keeps connections for 120 s
  return limits;
}

void jsonReply(HttpReply* reply, const Dictionary<Any>& json) {
  reply->setText(200, u"OK", u"application/json; charset=utf-8", core::Json::toText(json));
  reply->headers[u"Cache-Control"] = u"no-store";
}

}  // namespace

ApiServer::ApiServer(const ApiOptions& options, TunnelServer* tunnel, const FileServer* files)
    : m_options(options), m_tunnel(tunnel), m_files(files) {}

ApiServer::~ApiServer() {
  stop();
}

bool ApiServer::prepareData(const ApiOptions& options, int apiPort, int filesPort, SqlDatabase* db,
                            String* error) {
  if (!core::FileSystem::directoryExists(options.dataDir) &&
      !core::FileSystem::makeDirectories(options.dataDir)) {
    *error = u"cannot create the data folder " + options.dataDir;
    return false;
  }
  // The folder holds the accounts and the rooms' tunnel keys: for the service's user alone.
  const std::string dataDir = options.dataDir.toStdString();
  struct stat info {};
  if (stat(dataDir.c_str(), &info) == 0 && (info.st_mode & 0077) != 0 &&
      chmod(dataDir.c_str(), info.st_mode & 0700) != 0)
    ServerLog::error(u"vantorel-server: cannot restrict the data folder " + options.dataDir);
  if (!core::FileSystem::fileExists(options.cataloguePath())) {
    if (!ApiCatalogue::writeDemo(options.cataloguePath(), options, apiPort, filesPort, error) ||
        !ApiCatalogue::writeDemoFiles(options.files.root, error))
      return false;
    ServerLog::line(u"api", u"wrote the demo catalogue " + options.cataloguePath());
  }
  return db->open(options.storeTarget(), error);
}

bool ApiServer::start(net::SocketEventSelector* selector, String* error) {
  m_http.reset(new HttpServer(
      u"api",
      [this](const net::HttpRequest& request, const net::SocketAddress& remote, HttpReply* reply) {
        _handle(request, remote, reply);
      },
      apiLimits()));
  if (!m_http->start(selector, net::SocketAddress(m_options.address, m_options.port), error)) {
    m_http.reset();
    return false;
  }
  const int filesPort =
      m_files && m_files->address().port() > 0 ? m_files->address().port() : m_options.files.port;
  if (!prepareData(m_options, address().port(), filesPort, &m_db, error) ||
      !m_catalogue.load(m_options.cataloguePath(), error)) {
    stop();
    return false;
  }
  _prepareDemoGame();
  m_accounts.reset(new AccountStore(&m_db));
  m_accounts->dropPlainSessions();
  m_workers.reset(new WorkerPool(selector, m_options.hashThreads, m_options.hashJobs));
  m_passwords.reset(new PasswordChecks(m_accounts.get(), m_workers.get(), m_options));
  UserApi::TunnelHooks hooks;
  if (m_tunnel) {
    // The tunnel may relay on a loop thread of its own: every change is handed to that loop.
    TunnelServer* tunnel = m_tunnel;
    hooks.addRoom = [tunnel](const String& key, int port, String* message) {
      RoomConfig config;
      config.key = key;
      config.port = port;
      bool added = false;
      String error;
      if (!tunnel->call([&] { added = tunnel->addRoom(config, &error); })) {
        *message = u"the tunnel did not answer";
        return false;
      }
      *message = error;
      return added;
    };
    hooks.removeRoom = [tunnel](const String& key) {
      if (!tunnel->call([&] { tunnel->removeRoom(key); }))
        ServerLog::line(u"api", u"room " + key + u": the tunnel did not answer its removal");
    };
    hooks.controlPort = [tunnel] { return tunnel->controlPort(); };
  }
  m_api.reset(
      new UserApi(&m_db, m_accounts.get(), m_passwords.get(), &m_catalogue, m_options, hooks));
  m_api->restoreRooms();
  m_pages.reset(new SitePages(m_accounts.get(), m_passwords.get(), m_options));
  if (!m_options.store.isEmpty()) {
    // Several API processes may share this store: they share the guessing counts too.
    m_attempts.reset(new AttemptStore(&m_db));
    m_passwords->shareCounts(m_attempts.get());
    m_api->shareCounts(m_attempts.get());
    m_pages->shareCounts(m_attempts.get());
  }
  ServerLog::line(u"api",
                  u"data in " + m_options.dataDir +
                      (m_options.store.isEmpty() ? String() : String(u", state in PostgreSQL")));
  return true;
}

void ApiServer::_prepareDemoGame() {
  // Only a catalogue that offers the demo version (or an operator who names the program) gets
  // its files; an operator's own download folder is left alone otherwise.
  if (m_options.demoGame.isEmpty() && !DemoGameVersion::isOffered(m_catalogue.gameVersions()))
    return;
  const String program = DemoGameVersion::findProgram(m_options.demoGame);
  if (program.isEmpty()) {
    ServerLog::line(u"api",
                    u"no vantorel-demo-game beside the server (build it, or pass "
                    u"--demo-game): the demo game version cannot be downloaded");
    return;
  }
  String error;
  if (!DemoGameVersion::writeFiles(m_options.files.root, program, &error)) {
    ServerLog::error(u"vantorel-server: demo game version: " + error);
    return;
  }
  ServerLog::line(u"api",
                  u"demo game version " + DemoGameVersion::localName() + u" made of " + program);
}

void ApiServer::update() {
  if (!m_http) return;
  // Finished password checks answer their requests before the connections go on.
  if (m_workers) m_workers->deliver();
  m_http->update();
  const long long now = static_cast<long long>(time(nullptr));
  if (m_api && now != m_lastSweep) {
    m_lastSweep = now;
    m_api->sweep(now);
    // Every limit's window is at most an hour.
    if (m_attempts && now % 60 == 0) m_attempts->prune(2 * 3600 * 1000LL);
  }
}

void ApiServer::stop() {
  m_http.reset();
  // Before what their completions use: a check that has not answered yet is dropped.
  m_workers.reset();
  m_pages.reset();
  m_api.reset();
  m_passwords.reset();
  m_accounts.reset();
  m_attempts.reset();
  m_db.close();
}

net::SocketAddress ApiServer::address() const {
  return m_http ? m_http->address() : net::SocketAddress();
}

void ApiServer::_handle(const net::HttpRequest& request, const net::SocketAddress& remote,
                        HttpReply* reply) {
  if (!m_api) {
    reply->setText(503, u"Service Unavailable", u"text/plain; charset=utf-8", u"starting\n");
    return;
  }
  String path = request.uri;
  const int mark = path.indexOf(u'?');
  if (mark >= 0) path = path.left(mark);
  const net::IpAddress client = clientAddress(m_options, request, remote.ip());
  if (path == u"/user_api/" || path == u"/user_api") {
    _handleApi(request, client, reply);
  } else {
    m_pages->handle(request, client, reply);
  }
}

net::IpAddress ApiServer::clientAddress(const ApiOptions& options, const net::HttpRequest& request,
                                        const net::IpAddress& peer) {
  bool trusted = false;
  for (const net::IpAddress& proxy : options.trustedProxies) trusted = trusted || proxy == peer;
  if (!trusted) return peer;
  const String* forwarded = request.headers.find(u"X-Forwarded-For");
  if (!forwarded) forwarded = request.headers.find(u"x-forwarded-for");
  if (!forwarded) return peer;
  // The balancer appends the address it saw; anything before it came from the client.
  const int comma = forwarded->lastIndexOf(u',');
  const String last = String(forwarded->mid(comma + 1, forwarded->length())).trim();
  return net::IpAddress::isDottedQuad(last) ? net::IpAddress(last) : peer;
}

void ApiServer::_handleApi(const net::HttpRequest& request, const net::IpAddress& remote,
                           HttpReply* reply) {
  if (request.method != u"POST") {
    Dictionary<Any> json;
    json.set(u"code", Any(UserApi::CODE_BAD_REQUEST));
    json.set(u"msg", Any(u"请使用 POST 提交表单"));
    jsonReply(reply, json);
    return;
  }
  Dictionary<String> form;
  if (!FormText::parse(request.content, &form)) {
    ServerLog::refusal(u"api", u"NUL in a form", remote.toString());
    Dictionary<Any> json;
    json.set(u"code", Any(UserApi::CODE_BAD_REQUEST));
    json.set(u"msg", Any(u"参数无效：表单内容不能包含空字符"));
    jsonReply(reply, json);
    return;
  }
  // A login answers once its password is checked; the others at once, through the same path.
  HttpDeferredReply later = reply->defer();
  m_api->handle(form, remote, [later](const Dictionary<Any>& json) mutable {
    HttpReply answer;
    jsonReply(&answer, json);
    later.complete(answer);
  });
}

}  // namespace server
}  // namespace gt
