// The packages as a player and an operator get them: unpacked into a temporary root, the service
// started from an installed-style configuration file, the client's program folder read-only.
// The client logs in, downloads, installs and checks the demo game version through the packaged
// helpers, and everything it wrote lies in the player's XDG folders, nothing in the program
// folder. The packaged client program itself logs in from its own folders too. Every packaged
// program answers --help and --version without a display. The packages come from the
// packaging_packages test (tests/packaging/packages.sh), which this one requires.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/ProgramInfo.h"
#include "tests/server/E2eSupport.h"
#include "tests/ui/HallTestSupport.h"
#include "ui/pages/HallForm.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace {

namespace fs = std::filesystem;
using halltest::readFile;
using halltest::writeFile;
using uitest::waitFor;

const char* const kUser = "alice";
const char* const kPassword = "secret-alice";
const int kDemoVersionId = 3;
const char* const kDemoVersionName = "1.7.10-Demo";
const int kRoadWaitMs = 30000;

std::string unpackedRoot() {
  return halltest::buildDir() + "/packaging-test/root";
}

// A file's size and modification time, to see whether anything in a tree changed.
using Snapshot = std::map<std::string, std::pair<std::uintmax_t, long long>>;

Snapshot snapshot(const std::string& root) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    files[entry.path().string()] = {
        static_cast<std::uintmax_t>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_directory()) files.push_back(it->path().string());
  }
  return files;
}

void setTreeWritable(const std::string& root, bool writable) {
  std::error_code ignored;
  const auto perms = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  std::vector<fs::path> dirs;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink())
      fs::permissions(it->path(), writable ? fs::perms::owner_write : perms,
                      writable ? fs::perm_options::add : fs::perm_options::remove, ignored);
  }
  fs::permissions(root, writable ? fs::perms::owner_write : perms,
                  writable ? fs::perm_options::add : fs::perm_options::remove, ignored);
}

// Rows of the service's sessions table: a login adds one.
int sessionCount(const std::string& database) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sessions", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

// Runs a command line through the shell; its standard output and exit status.
std::pair<std::string, int> run(const std::string& line) {
  std::string output;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class InstalledCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(unpackedRoot() + "/usr/bin/vantorel-server"))
        << "no unpacked packages in " << unpackedRoot() << ": run the packaging_packages test";
    char pattern[] = "/tmp/vantorel-installed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_tmp = pattern;
    m_root = m_tmp + "/root";
    m_home = m_tmp + "/home";
    m_state = m_tmp + "/state";
    fs::copy(unpackedRoot(), m_root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(m_home);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      m_savedEnvironment[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    setenv("HOME", m_home.c_str(), 1);
  }

  void TearDown() override {
    m_client.stop(SIGKILL, 5000);
    m_server.stop(SIGTERM, 10000);
    for (const auto& [name, value] : m_savedEnvironment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (!m_tmp.empty()) {
      setTreeWritable(m_tmp, true);
      std::error_code ignored;
      fs::remove_all(m_tmp, ignored);
    }
  }

  std::string programFolder() const { return m_root + "/usr/lib/vantorel"; }
  std::string configFile() const { return m_root + "/etc/vantorel/server.conf"; }

  // The packaged helpers behind small wrappers, as in the road test: the download helper closes
  // its window by itself when done, the upgrade helper runs its real check and records the call
  // outside the read-only folder.
  void wrapHelpers() {
    const std::string dir = programFolder();
    fs::rename(dir + "/Downloader", dir + "/Downloader.real");
    fs::rename(dir + "/Upgrader", dir + "/Upgrader.real");
    writeFile(dir + "/Downloader",
              "#!/bin/sh\n"
              // The helper refuses an option given twice: the caller's auto-close is replaced.
              "for a in \"$@\"; do shift; case \"$a\" in -auto-close=*) ;; *) set -- \"$@\" \"$a\" "
              ";; esac; done\n"
              "exec timeout 120 \"$(dirname \"$0\")/Downloader.real\" \"$@\" -auto-close=true\n",
              true);
    writeFile(
        dir + "/Upgrader",
        "#!/bin/sh\n"
        "case \"$*\" in\n"
        "  *-action=check*) echo check >> '" +
            m_tmp +
            "/upgrader-calls.txt'\n"
            "                   exec timeout 120 \"$(dirname \"$0\")/Upgrader.real\" \"$@\" ;;\n"
            "esac\n"
            "echo wizard >> '" +
            m_tmp +
            "/upgrader-calls.txt'\n"
            "exit 1\n",
        true);
  }

  // The installed configuration file with the settings of this machine appended, as an
  // operator edits it; the service then starts with --config alone.
  bool startService() {
    m_apiPort = e2e::freeTcpPort();
    m_filesPort = e2e::freeTcpPort();
    std::ofstream(configFile(), std::ios::app)
        << "\naddress = 127.0.0.1\npublic-host = 127.0.0.1\ntunnel-port = 0\n"
        << "api-port = " << m_apiPort << "\nfiles-port = " << m_filesPort << "\n"
        << "data = " << m_state << "\n";
    if (!m_server.start(m_root + "/usr/bin/vantorel-server", {"--config", configFile()}))
      return false;
    return m_server.waitForOutput("running", 15000);
  }

  int serverCommand(const std::string& arguments) {
    return run("'" + m_root + "/usr/bin/vantorel-server' " + arguments + " --config '" +
               configFile() + "' >/dev/null 2>&1")
        .second;
  }

  void configureClient(bool autoLogin) {
    const std::string data = m_home + "/.local/share/Vantorel";
    fs::create_directories(data);
    gt::util::Properties properties(gt::core::String::fromUtf8(data) + u"/" +
                                    webtask::Client::CONFIG_FILE);
    auto set = [&](const char16_t* key, const std::string& value) {
      properties.set(gt::core::String(key), gt::core::String::fromUtf8(value));
    };
    const std::string host = "http://127.0.0.1:";
    set(u"server.api", host + std::to_string(m_apiPort) + "/user_api/");
    set(u"server.site", host + std::to_string(m_apiPort) + "/");
    set(u"server.download", host + std::to_string(m_filesPort) + "/");
    set(u"user.name", kUser);
    set(u"user.pwd", autoLogin ? "c2VjcmV0LWFsaWNl" : "");  // base64 of the password
    set(u"user.auto_login", autoLogin ? "true" : "false");
  }

  std::string m_tmp;
  std::string m_root;
  std::string m_home;
  std::string m_state;
  int m_apiPort = 0;
  int m_filesPort = 0;
  e2e::Child m_server;
  e2e::Child m_client;
  std::map<std::string, std::optional<std::string>> m_savedEnvironment;
};

TEST_F(InstalledCopyTest, ThePlayersFilesGoToTheXdgFoldersAndNothingToTheProgramFolder) {
  wrapHelpers();
  setTreeWritable(m_root + "/usr", false);
  ASSERT_TRUE(startService()) << m_server.output();
  ASSERT_EQ(serverCommand(std::string("adduser ") + kUser + " " + kPassword + " Alice"), 0);
  // The service found the packaged demo game beside its own installed folder.
  EXPECT_NE(m_server.output().find("1.7.10-Demo"), std::string::npos) << m_server.output();
  const Snapshot before = snapshot(m_root);
  const std::string data = m_home + "/.local/share/Vantorel";

  const gt::core::ApplicationFolders folders = gt::core::ApplicationFolders::forProgramDirectory(
      gt::core::String::fromUtf8(programFolder()));
  ASSERT_TRUE(folders.isInstalled());
  configureClient(false);
  {
    uitest::ModalAnswerer answerer;
    halltest::answerLogin(answerer, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    MainWindow window(webtask::Client::defaultDataDirectory(), folders);
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }, 20000));
    ASSERT_EQ(window.client().applicationDirectory().toStdString(), data);
    // The hall has read the service's versions and lines before a room is made.
    ASSERT_TRUE(halltest::settle(&window));

    // A room of the demo version: the version is downloaded by the packaged Downloader, unpacked
    // by the client and checked by the packaged Upgrader.
    answerer.act([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("lineEditCaption"))
          ->setText(QStringLiteral("装好的盒子"));
      auto* versions = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"));
      versions->setCurrentIndex(versions->findData(QVariant::fromValue<qlonglong>(kDemoVersionId)));
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    answerer.click(QStringLiteral("btn_1"));
    QTest::mouseClick(
        window.hallForm()->findChild<QAbstractButton*>(QStringLiteral("toolButtonCreateRoom")),
        Qt::LeftButton);
    ASSERT_GE(window.currentRoomId(), 0)
        << (answerer.seen.empty() ? std::string()
                                  : answerer.seen.back().caption.toStdString() + ": " +
                                        answerer.seen.back().text.toStdString());
    EXPECT_EQ(answerer.pending(), 0);
    QTest::mouseClick(
        window.roomForm()->findChild<QAbstractButton*>(QStringLiteral("toolButtonExitRoom")),
        Qt::LeftButton);
    EXPECT_EQ(window.currentRoomId(), -1);

    // The menu's upgrade of an installed copy: a word to the player and the site's page, never
    // the upgrade helper over the program folder.
    uitest::UrlRecorder browser;
    const size_t seen = answerer.seen.size();
    answerer.click(QStringLiteral("btn_2"));
    window.startSelfUpgrade();
    ASSERT_EQ(answerer.seen.size(), seen + 1);
    EXPECT_EQ(answerer.seen.back().caption, QStringLiteral("版本更新"));
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_TRUE(browser.urls[0].toString().contains(QStringLiteral("/entry?target=home")))
        << browser.urls[0].toString().toStdString();
  }
  const std::string version = data + "/.minecraft/versions/" + kDemoVersionName;
  EXPECT_TRUE(fs::exists(version + "/vantorel-demo-game"));
  EXPECT_TRUE(fs::exists(version + "/launcher.template"));
  EXPECT_EQ(readFile(m_tmp + "/upgrader-calls.txt"), "check\n");

  // The packaged program itself, started through /usr/bin/vantorel, logs in by itself.
  configureClient(true);
  const int sessions = sessionCount(m_state + "/vantorel.sqlite3");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_TRUE(m_client.start(m_root + "/usr/bin/vantorel", {}));
  EXPECT_TRUE(
      waitFor([&] { return sessionCount(m_state + "/vantorel.sqlite3") > sessions; }, kRoadWaitMs))
      << m_client.output();
  EXPECT_TRUE(m_client.isRunning()) << m_client.output();
  m_client.stop(SIGTERM, 5000);

  // Nothing in the installed tree changed; every file the player has now is in the XDG folders.
  const Snapshot after = snapshot(m_root);
  for (const auto& [path, stamp] : after) {
    EXPECT_TRUE(before.count(path) && before.at(path) == stamp) << "written: " << path;
  }
  EXPECT_EQ(after.size(), before.size());
  bool sawProperties = false;
  for (const std::string& file : filesBelow(m_home)) {
    const bool inXdg = file.rfind(m_home + "/.local/share/Vantorel/", 0) == 0 ||
                       file.rfind(m_home + "/.local/state/Vantorel/", 0) == 0 ||
                       file.rfind(m_home + "/.cache/", 0) == 0;
    EXPECT_TRUE(inXdg) << "outside the XDG folders: " << file;
    sawProperties |= file == data + "/properties.cfg";
  }
  EXPECT_TRUE(sawProperties);
}

TEST_F(InstalledCopyTest, EveryPackagedProgramAnswersHelpAndVersionWithoutADisplay) {
  struct Program {
    const char* path;
    const char* name;
  };
  const Program programs[] = {
      {"/usr/bin/vantorel", "vantorel"},
      {"/usr/lib/vantorel/Upgrader", "Upgrader"},
      {"/usr/lib/vantorel/Downloader", "Downloader"},
      {"/usr/lib/vantorel/vantorel-demo-game", "vantorel-demo-game"},
      {"/usr/bin/vantorel-server", "vantorel-server"},
      {"/usr/bin/vantorel-relay", "vantorel-relay"},
  };
  const std::string clean = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  for (const Program& program : programs) {
    SCOPED_TRACE(program.path);
    const std::string command = clean + "'" + m_root + program.path + "'";
    const auto help = run(command + " --help 2>'" + m_tmp + "/stderr'");
    EXPECT_EQ(help.second, 0);
    EXPECT_EQ(help.first.rfind("Usage", 0), 0u) << help.first;
    EXPECT_NE(help.first.find("--version"), std::string::npos) << help.first;
    EXPECT_EQ(readFile(m_tmp + "/stderr"), "");
    const auto version = run(command + " --version 2>'" + m_tmp + "/stderr'");
    EXPECT_EQ(version.second, 0);
    EXPECT_EQ(version.first,
              std::string(program.name) + " " + gt::core::ProgramInfo::version() + "\n");
    EXPECT_EQ(readFile(m_tmp + "/stderr"), "");
  }
}

}  // namespace
