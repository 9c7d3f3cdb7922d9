// The client session on temporary folders: where the configuration lives and what it defaults
// to, the staged upgrade helper, the crash-leftover sweep, and login/logout and the abort check
// against a scripted loopback server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/FileSystem.h"
#include "tests/util/ScriptedHttpServer.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace webtask {
namespace {

using gt::core::FileSystem;
using gt::core::String;
using gt::net::HttpRequest;
using gt::net::URL;
using gt::util::Properties;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;

std::string str(const String& s) {
  return s.toStdString();
}

// mkdtemp fills in the six X's of the pattern to make a new folder. The destructor empties that
// folder and then removes it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vantorel-client-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempDir() {
    FileSystem::emptyDirectory(String::fromUtf8(m_path));
    FileSystem::removeDirectory(String::fromUtf8(m_path));
  }
  const std::string& path() const { return m_path; }
  String text() const { return String::fromUtf8(m_path); }

 private:
  std::string m_path;
};

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // missing.
  return ::lstat(path.c_str(), &st) == 0;
}
void write(const std::string& path, const std::string& content) {
  // Creates the parent folders first: everything before the last '/'.
  FileSystem::makeDirectories(String::fromUtf8(path).beforeLast(u'/'));
  std::ofstream(path, std::ios::binary) << content;
}
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points XDG_DATA_HOME (and HOME) at a folder for one test, then restores them.
class DataHome {
 public:
  explicit DataHome(const std::string& dir) {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* old = getenv(name);
      // A variable that was not set is recorded as "\x01", so the destructor unsets it instead of
      // setting it to an empty value.
      m_old[name] = old ? std::string(old) : std::string("\x01");
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
  }
  ~DataHome() {
    for (const auto& item : m_old) {
      if (item.second == "\x01")
        unsetenv(item.first.c_str());
      else
        setenv(item.first.c_str(), item.second.c_str(), 1);
    }
  }

 private:
  std::map<std::string, std::string> m_old;
};

// The parameters the client writes into the configuration when it has none, or has only an empty
// value.
const char* const kDefaultParams =
    "-Xmx1024M -XX:+UseConcMarkSweepGC -XX:+CMSIncrementalMode -XX:-UseAdaptiveSizePolicy "
    "-Xincgc";

TEST(ClientTest, ConfigurationLivesInTheDataDirectoryWithDefaults) {
  TempDir home, app;
  DataHome env(home.path());
  // With no folders passed, Client keeps its configuration in a subfolder of XDG_DATA_HOME.
  const std::string file = home.path() + "/Vantorel/properties.cfg";
  {
    Client client;
    EXPECT_EQ(str(client.properties().path()), file);
    // With nothing configured, the API, site and download addresses are the loopback defaults.
    EXPECT_EQ(str(client.apiClient().endpoint().toString()), "http://127.0.0.1:8000/user_api/");
    EXPECT_EQ(str(client.siteAddress().toString()), "http://127.0.0.1:8000/");
    EXPECT_EQ(str(client.downloadAddress().toString()), "http://127.0.0.1:8080/");
    EXPECT_TRUE(client.newestVersion().isEmpty());
    EXPECT_TRUE(client.apiClient().sessionId().isEmpty());
  }
  // The default Java parameters were written to the file, and only they.
  Properties written(String::fromUtf8(file));
  EXPECT_EQ(str(written.get(u"javaw.params")), kDefaultParams);
  EXPECT_EQ(written.rawValues().count(), 1);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold a remembered password
}

TEST(ClientTest, ConfiguredValuesWin) {
  TempDir data, app;
  struct {
    const char* name;
    std::string file;
    const char* params;
    const char* api;
    const char* site;
    const char* download;
  } cases[] = {
      {"own addresses and parameters",
       "server.api{http://api.example:81/user_api/}\r\nserver.site{http://site.example/}\r\n"
       "server.download{http://dl.example:82/}\r\njavaw.params{-Xmx2G}\r\n",
       "-Xmx2G", "http://api.example:81/user_api/", "http://site.example/",
       "http://dl.example:82/"},
      {"empty values fall back",
       "server.api{}\r\nserver.site{}\r\nserver.download{}\r\njavaw.params{}\r\n", kDefaultParams,
       "http://127.0.0.1:8000/user_api/", "http://127.0.0.1:8000/", "http://127.0.0.1:8080/"},
      {"parameters that are only a blank stay", "javaw.params{ }\r\n", " ",
       "http://127.0.0.1:8000/user_api/", "http://127.0.0.1:8000/", "http://127.0.0.1:8080/"},
  };
  // One data folder is reused: each case overwrites the file and builds a new Client. An empty
  // value falls back to the default, but a single blank is kept as it is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(data.path() + "/properties.cfg", c.file);
    Client client(data.text(), app.text());
    EXPECT_EQ(str(client.properties().get(u"javaw.params")), c.params);
    EXPECT_EQ(str(client.apiClient().endpoint().toString()), c.api);
    EXPECT_EQ(str(client.apiAddress().toString()), c.api);
    EXPECT_EQ(str(client.siteAddress().toString()), c.site);
    EXPECT_EQ(str(client.downloadAddress().toString()), c.download);
  }
}

TEST(ClientTest, StagedUpgraderIsInstalledWhenItDiffers) {
  const char* const missing = nullptr;
  struct {
    const char* name;
    const char* staged;  // null: no such file
    const char* helper;
    const char* after;  // null: still no helper
    bool replaced;      // a new file took the helper's place
  } cases[] = {
      {"newer copy", "new helper", "old helper", "new helper", true},
      {"no helper yet", "new helper", missing, "new helper", true},
      {"no staged copy", missing, "old helper", "old helper", false},
      {"identical", "same", "same", "same", false},
      {"neither", missing, missing, missing, false},
      // An empty staged file is a broken delivery, never a helper.
      {"empty staged copy", "", "old helper", "old helper", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data, app;
    const std::string staged = app.path() + "/Upgrader.ex_";
    const std::string helper = app.path() + "/Upgrader";
    if (c.staged) write(staged, c.staged);
    if (c.helper) {
      write(helper, c.helper);
      ::chmod(helper.c_str(), 0700);
    }
    // Comparing the inode before and after tells a new file from one rewritten in place. stat on a
    // missing helper fails and leaves before zeroed.
    struct stat before = {};
    ::stat(helper.c_str(), &before);
    { Client client(data.text(), app.text()); }
    if (!c.after) {
      EXPECT_FALSE(exists(helper));
      continue;
    }
    EXPECT_EQ(read(helper), c.after);
    struct stat after = {};
    ASSERT_EQ(::stat(helper.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_TRUE(after.st_mode & S_IXUSR);  // the installed helper can be started
    if (c.staged) {
      EXPECT_EQ(read(staged), c.staged);  // the staged copy stays for the next comparison
    }
    // No file with the .new suffix may remain beside the helper.
    EXPECT_FALSE(exists(helper + ".new"));
  }
}

TEST(ClientTest, DestructionSweepsCrashLeftoversOnly) {
  TempDir data, app;
  const std::string versions = app.path() + "/.minecraft/versions/";
  // Files under versions/ whose names end in .log, .log.gz or .mdmp are swept, matched without
  // regard to case. Kept are other endings, a bare .gz, names where such an ending is followed by
  // more text, names without the dot, and files inside a folder named dir.log.
  const std::vector<std::string> swept = {"1.7.10/logs/latest.log", "crash-2013.MDMP",
                                          "a/b/hs_err_pid1.Log", "1.8/logs/2013-01-01-1.log.gz",
                                          "x/UPPER.LOG.GZ"};
  const std::vector<std::string> kept = {
      "1.7.10/1.7.10.jar", "backup.gz",     "logs", "a/b/file.logx",
      "dir.log/inner.txt", "notes.log.txt", "mdmp"};
  for (const std::string& f : swept) write(versions + f, "x");
  for (const std::string& f : kept) write(versions + f, "x");
  // Outside the versions folder nothing is touched.
  write(app.path() + "/.minecraft/outside.log", "x");
  write(app.path() + "/Vantorel.log", "x");
  { Client client(data.text(), app.text()); }
  for (const std::string& f : swept) EXPECT_FALSE(exists(versions + f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(exists(versions + f)) << f;
  EXPECT_TRUE(exists(app.path() + "/.minecraft/outside.log"));
  EXPECT_TRUE(exists(app.path() + "/Vantorel.log"));
}

TEST(ClientTest, LoginEndsAnOpenSessionFirst) {
  std::atomic<int> logins{0};
  ScriptedHttpServer server([&logins](const HttpRequest& req, int) {
    Reply reply;
    const String action = URL::parseQuery(String::fromUtf8(req.content)).get(u"do");
    if (action == u"login") {
      // Each login gets a numbered session S-n and newest version 0.0.n, so the second login can
      // be told from the first.
      const std::string n = std::to_string(++logins);
      reply.bytes = response(200, "OK",
                             "{\"code\":0,\"session_id\":\"S-" + n + "\",\"new_version\":\"0.0." +
                                 n + "\",\"url\":\"http://u/\"}");
    } else {
      reply.bytes = response(200, "OK", R"({"code":0})");
    }
    return reply;
  });
  TempDir data, app;
  write(data.path() + "/properties.cfg", "server.api{" + server.url("/user_api/") + "}\r\n");
  Client client(data.text(), app.text());

  client.logout();  // logged out: nothing is sent
  EXPECT_EQ(server.requestCount(), 0);

  String url;
  ASSERT_TRUE(client.login(u"alice", u"pw", &url));
  EXPECT_EQ(str(client.apiClient().sessionId()), "S-1");
  EXPECT_EQ(str(client.newestVersion()), "0.0.1");
  EXPECT_EQ(str(url), "http://u/");
  // A second login while S-1 is open first logs S-1 out, as the recorded sequence below shows.
  ASSERT_TRUE(client.login(u"alice", u"pw", nullptr));
  EXPECT_EQ(str(client.apiClient().sessionId()), "S-2");
  EXPECT_EQ(str(client.newestVersion()), "0.0.2");
  client.logout();
  EXPECT_TRUE(client.apiClient().sessionId().isEmpty());

  std::vector<std::string> sequence;
  for (const auto& seen : server.requests()) {
    auto form = URL::parseQuery(String::fromUtf8(seen.request.content));
    sequence.push_back(str(form.get(u"do")) + " " + str(form.get(u"session_id")));
  }
  // Login requests carry an empty session_id, since the open session has been ended before each
  // one.
  EXPECT_EQ(sequence, (std::vector<std::string>{"login ", "logout S-1", "login ", "logout S-2"}));
}

TEST(ClientTest, AbortCheckReachesTheHttpWait) {
  ScriptedHttpServer silent([](const HttpRequest&, int) {
    Reply reply;
    reply.silent = true;
    return reply;
  });
  TempDir data, app;
  write(data.path() + "/properties.cfg", "server.api{" + silent.url("/user_api/") + "}\r\n");
  Client client(data.text(), app.text());
  int calls = 0;
  // abortCheck is called repeatedly while login waits on the silent server. Setting abort on the
  // fifth call ends the wait, login fails with code -1, and no further call follows.
  client.abortCheck = [&calls](bool& abort) {
    EXPECT_FALSE(abort);
    if (++calls == 5) abort = true;
  };
  String url;
  EXPECT_FALSE(client.login(u"alice", u"pw", &url));
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(client.apiClient().errorCode(), -1);
  // Without a check the wait runs until the service answers or the limit ends it.
  client.abortCheck = nullptr;
}

}  // namespace
}  // namespace webtask
