// The demo game version on the client's road, against a real vantorel-server: the catalogue
// offers 1.7.10 "Demo"; its archive, fetched from the file server, is installed by the client's
// store (unzip -o ARCHIVE -d FOLDER) into 1.7.10-Demo with the launch template and the program;
// the upgrade tree's index.json lists exactly those files and the upgrade check finds nothing to
// do; and the launcher starts the installed program from its template and finds the port of the
// world it opens in /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/io/FileSystem.h"
#include "core/lang/Json.h"
#include "core/lang/String.h"
#include "net/http/HttpResponse.h"
#include "net/http/URL.h"
#include "tests/server/E2eSupport.h"
#include "upgrader/logic/Upgrader.h"
#include "util/RawHttpClient.h"
#include "webtask/api/ApiClient.h"
#include "webtask/game/LocalGameVersion.h"
#include "webtask/game/McLauncher.h"

namespace e2e {
namespace {

using gt::core::Any;
using gt::core::Array;
using gt::core::Dictionary;
using gt::core::FileSystem;
using gt::core::String;

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class DemoGameVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-demo-version-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  void TearDown() override {
    unsetenv("VANTOREL_DEMO_GAME_OPTIONS");
    if (m_serverStarted) {
      EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
    }
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::string m_dir;
  Child m_server;
  bool m_serverStarted = false;
};

TEST_F(DemoGameVersionTest, ServedArchiveInstallsChecksAndLaunches) {
  const std::string data = m_dir + "/data";
  Child adduser;
  ASSERT_TRUE(adduser.start(programPath("vantorel-server"),
                            {"adduser", "alice", "pw-alice", "--data", data}));
  waitUntil([&] { return !adduser.isRunning(); }, 60000);
  ASSERT_EQ(adduser.stop(SIGKILL, 1000), 0) << adduser.output();
  const int apiPort = freeTcpPort();
  const int filesPort = freeTcpPort();
  ASSERT_TRUE(m_server.start(
      programPath("vantorel-server"),
      {"--address", "127.0.0.1", "--tunnel-port", "0", "--api-port", std::to_string(apiPort),
       "--files-port", std::to_string(filesPort), "--data", data}));
  m_serverStarted = true;
  ASSERT_TRUE(m_server.waitForOutput("running", 15000)) << m_server.output();

  // The catalogue, as the hall reads it.
  webtask::ApiClient api(
      gt::net::URL(String::fromUtf8("http://127.0.0.1:" + std::to_string(apiPort) + "/user_api/")));
  ASSERT_TRUE(api.login(u"alice", u"pw-alice", nullptr, nullptr))
      << api.errorMessage().toStdString();
  Array<webtask::GameVersion> versions;
  ASSERT_TRUE(api.enumGameVersions(&versions)) << api.errorMessage().toStdString();
  const webtask::GameVersion* demo = nullptr;
  for (const webtask::GameVersion& version : versions) {
    if (version.caption == u"Demo") demo = &version;
  }
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(demo->is_active);
  EXPECT_EQ(demo->number.toStdString(), "1.7.10");
  const String name = webtask::LocalGameVersion::nameFor(demo->number, demo->caption);
  EXPECT_EQ(name.toStdString(), "1.7.10-Demo");

  // Download into the store's archive place and install as the client does.
  const String appDir = String::fromUtf8(m_dir + "/app");
  const String versionsFolder = webtask::LocalGameVersion::versionsFolder(appDir);
  ASSERT_TRUE(FileSystem::makeDirectories(versionsFolder));
  gt::util::RawHttpClient http(30000);
  gt::net::HttpResponse archive;
  ASSERT_TRUE(http.get(demo->download_url, &archive, 30000));
  ASSERT_EQ(archive.statusCode, 200) << demo->download_url.toString().toStdString();
  ASSERT_TRUE(FileSystem::writeFile(versionsFolder + u"/" + name + u".zip", archive.content));
  webtask::LocalGameVersion local;
  ASSERT_TRUE(webtask::LocalGameVersion::find(versionsFolder, name, &local));
  ASSERT_TRUE(local.install());
  const std::string folder = local.folder().toStdString();
  EXPECT_EQ(readText(folder + "/launcher.template"), "./vantorel-demo-game --nick %NICK%\n");
  struct stat program {};
  ASSERT_EQ(stat((folder + "/vantorel-demo-game").c_str(), &program), 0);
  EXPECT_TRUE(program.st_mode & S_IXUSR);

  // The upgrade tree's list names exactly the unpacked files, and they match it.
  gt::net::HttpResponse index;
  ASSERT_TRUE(http.get(gt::net::URL(demo->upgrade_url.toString() + u"index.json"), &index, 30000));
  ASSERT_EQ(index.statusCode, 200);
  Array<Any> entries;
  ASSERT_TRUE(gt::core::Json::parse(String::fromUtf8(index.content), &entries));
  std::set<std::string> listed;
  for (const Any& entry : entries)
    listed.insert(entry.as<Dictionary<Any>>().get(u"path").toString().toStdString());
  std::set<std::string> unpacked;
  for (const String& file : FileSystem::listFiles(local.folder(), true))
    unpacked.insert(file.toStdString());
  EXPECT_EQ(listed, unpacked);
  EXPECT_EQ(listed, (std::set<std::string>{"launcher.template", "vantorel-demo-game"}));
  webtask::Upgrader upgrader(demo->upgrade_url, local.folder());
  webtask::FileInfoList differing;
  ASSERT_TRUE(upgrader.check(&differing)) << upgrader.errorMessage().toStdString();
  EXPECT_EQ(differing.size(), 0);

  // Launched from its template (no Java prefix needed), headless through the options variable.
  const std::string commands = m_dir + "/commands";
  const std::string events = m_dir + "/events";
  setenv("VANTOREL_DEMO_GAME_OPTIONS",
         ("--headless --commands " + commands + " --events " + events).c_str(), 1);
  webtask::McLauncher launcher(u"\"/no/java\" ");
  ASSERT_TRUE(launcher.launch(local.folder(), u"Alice Demo"));
  ASSERT_TRUE(waitUntil([&] { return readText(events).find("ready Alice Demo\n") == 0; }, 10000))
      << readText(events);
  EXPECT_EQ(launcher.lanPort(), -1);
  std::ofstream(commands, std::ios::app) << "open\n";
  ASSERT_TRUE(
      waitUntil([&] { return readText(events).find("opened ") != std::string::npos; }, 10000))
      << readText(events);
  const std::string text = readText(events);
  const int port = std::atoi(text.c_str() + text.find("opened ") + 7);
  EXPECT_GT(port, 0);
  EXPECT_EQ(launcher.lanPort(), port);
  std::ofstream(commands, std::ios::app) << "close\n";
  ASSERT_TRUE(
      waitUntil([&] { return readText(events).find("closed\n") != std::string::npos; }, 10000));
  EXPECT_EQ(launcher.lanPort(), -1);
  std::ofstream(commands, std::ios::app) << "quit\n";
  EXPECT_TRUE(waitUntil([&] { return !launcher.isRunning(); }, 10000));
}

}  // namespace
}  // namespace e2e
