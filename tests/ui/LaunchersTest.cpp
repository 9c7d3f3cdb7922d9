// The helper-program launchers: the parameter texts as the helpers receive them (through a real
// child process and the command-line splitting), hostile values that must stay one argument,
// the exit codes that carry meaning, and the self-upgrade's scripts once the upgrade helper has
// expanded them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/lang/String.h"
#include "downloader/DownloadOptions.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Launchers.h"
#include "upgrader/logic/CommandScript.h"
#include "upgrader/logic/UpgradeSettings.h"

namespace {

namespace fs = std::filesystem;
using gt::core::String;

class LaunchersTest : public ::testing::Test {
 protected:
  LaunchersTest() {
    char pattern[] = "/tmp/vantorel-launchers-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  ~LaunchersTest() override { fs::remove_all(m_dir); }

  // A stand-in helper that writes each argument, NUL-terminated, to args.txt and exits with code.
  void standIn(const char* name, int code) {
    const std::string path = m_dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << m_dir
                        << "/args.txt'\nexit " << code << "\n";
    chmod(path.c_str(), 0755);
  }
  std::vector<std::string> recordedArgs() const {
    std::ifstream in(m_dir + "/args.txt");
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }
  String dir() const { return String::fromUtf8(m_dir); }

  std::string m_dir;
};

TEST_F(LaunchersTest, ParameterTextsQuoteEveryValueAndBeginWithASpace) {
  struct Case {
    const char* name;
    String text;
    const char16_t* expected;
  } cases[] = {
      {"downloader",
       launchers::downloaderParameters(u"JAVA 1.7", u"http://h:8080/java.zip", u"/a b/java.zip",
                                       false),
       u" -caption=\"JAVA 1.7\" -url=\"http://h:8080/java.zip\" -save-file=\"/a b/java.zip\" "
       u"-auto-close=\"false\""},
      {"check", launchers::checkUpgradeParameters(u"http://h/upgrade/1.7.10/", u"/v/1.7.10"),
       u" -upgrade-url=\"http://h/upgrade/1.7.10/\" -dir=\"/v/1.7.10\" -caption=\"检查更新\" "
       u"-action=check"},
      {"wizard", launchers::upgradeWizardParameters(u"http://h/u/", u"/v/x", u"1.7.10-Forge"),
       u" -upgrade-url=\"http://h/u/\" -dir=\"/v/x\" -caption=\"1.7.10-Forge\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, String(c.expected)) << c.name;
  EXPECT_TRUE(launchers::selfUpgradeParameters(u"http://h:8080/upgrade/")
                  .startsWith(u" -upgrade-url=\"http://h:8080/upgrade/\" -caption=\"应用升级\" "
                              u"-run-before-install=\""));
}

// Every value reaches the helper as exactly the argument "-name=" + value, whatever it holds, and
// the helpers' own option parsers read back exactly that value with no option added: a service's
// URL cannot start a script, turn the silent check into the wizard, or move the save file.
TEST_F(LaunchersTest, HostileValuesArriveAsExactlyOneArgumentEach) {
  const std::string upgradeInjection = "http://h/up/\" -run-skip=\"id > FILE\" junk=";
  const std::string downloadInjection = "http://h/f\" -save-file=$HOME/.bashrc junk=";
  const std::string values[] = {
      upgradeInjection,
      downloadInjection,
      "http://h/a b/\"quoted\" \"",
      "$(touch /tmp/vantorel-pwned) `id` ; rm -rf ~ &",
      "C:\\dir\\",
      "\\\"",
      "ends with backslashes\\\\",
      "\\\\\"\" -action=wizard \"",
      "\"\"",
      "",
      "  spaces\tand tab  ",
      "line\nbreak",
      "-action=check",
      "中文 路径/地图",
  };
  standIn("Downloader", 0);
  standIn("Upgrader", 102);
  const auto expectArgs = [&](const std::vector<std::string>& expected, const std::string& value) {
    const std::vector<std::string> got = recordedArgs();
    EXPECT_EQ(got, expected) << value;
    fs::remove(m_dir + "/args.txt");
    return got;
  };
  for (const std::string& v : values) {
    const String value = String::fromUtf8(v);

    EXPECT_EQ(launchers::startDownloader(dir(), value, value, value, false),
              launchers::DownloadOutcome::Ended)
        << v;
    const std::vector<std::string> download =
        expectArgs({"-caption=" + v, "-url=" + v, "-save-file=" + v, "-auto-close=false"}, v);
    QStringList downloadArgs;
    for (const std::string& a : download) downloadArgs.append(QString::fromStdString(a));
    DownloadOptions options;
    QString error;
    DownloadOptions::parse(downloadArgs, options, error);
    EXPECT_FALSE(error.startsWith(QStringLiteral("参数重复"))) << v;
    EXPECT_EQ(options.caption.toStdString(), v);
    EXPECT_EQ(options.url.toStdString(), v);
    EXPECT_EQ(options.saveFile.toStdString(), v);

    // The silent check stays the silent check, with no script.
    EXPECT_TRUE(launchers::checkUpgrade(dir(), value, value)) << v;
    const std::vector<std::string> check =
        expectArgs({"-upgrade-url=" + v, "-dir=" + v, "-caption=检查更新", "-action=check"}, v);
    gt::core::Strings checkArgs;
    for (const std::string& a : check) checkArgs.append(String::fromUtf8(a));
    const webtask::UpgradeSettings settings = webtask::UpgradeSettings::parse(checkArgs, u"/p");
    EXPECT_TRUE(settings.error.isEmpty()) << v;
    EXPECT_EQ(settings.action, u"check") << v;
    EXPECT_EQ(settings.upgradeUrl, value) << v;
    EXPECT_EQ(settings.dir, v.empty() ? String(u"/p") : value) << v;
    EXPECT_TRUE(settings.runSkip.isEmpty() && settings.runBeforeInstall.isEmpty() &&
                settings.runAfterInstall.isEmpty())
        << v;

    EXPECT_TRUE(launchers::startUpgradeWizard(dir(), value, value, value)) << v;
    expectArgs({"-upgrade-url=" + v, "-dir=" + v, "-caption=" + v}, v);
  }
  EXPECT_FALSE(fs::exists("/tmp/vantorel-pwned"));

  // A value the command line cannot carry whole (a NUL ends the text, an over-long line is cut
  // and would lose "-action=check") starts nothing at all.
  const char16_t withNul[] = {u'h', u'\0', u'x'};
  for (const String& bad : {String(withNul, 3), String(9000, u'a')}) {
    EXPECT_FALSE(launchers::checkUpgrade(dir(), bad, u"/v/x"));
    EXPECT_EQ(launchers::startDownloader(dir(), u"c", bad, u"/tmp/f", false),
              launchers::DownloadOutcome::NotStarted);
    EXPECT_FALSE(fs::exists(m_dir + "/args.txt"));
  }
}

TEST_F(LaunchersTest, SelfUpgradeScriptsSurviveTheCommandLineAndRestartTheProgram) {
  standIn("Upgrader", 0);
  ASSERT_TRUE(launchers::startSelfUpgrade(dir(), u"http://127.0.0.1:8080/upgrade/"));
  const std::vector<std::string> args = recordedArgs();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-upgrade-url=http://127.0.0.1:8080/upgrade/");
  EXPECT_EQ(args[1], "-caption=应用升级");
  // Line ends travel as the four characters \r\n inside one argument.
  EXPECT_EQ(args[2],
            "-run-before-install=pkill -x -U \"$(id -u)\" Vantorel\\r\\nsleep 1\\r\\n"
            "pkill -KILL -x -U \"$(id -u)\" Vantorel\\r\\nsleep 1\\r\\n");
  const std::string after = args[3].substr(std::string("-run-after-install=").size());

  // Expanded by the upgrade helper and run, the second script starts the program detached.
  std::ofstream(m_dir + "/Vantorel") << "#!/bin/sh\ntouch '" << m_dir << "/restarted'\n";
  chmod((m_dir + "/Vantorel").c_str(), 0755);
  const String script = webtask::CommandScript::expand(String::fromUtf8(after), dir());
  EXPECT_EQ(script, u"setsid \"" + dir() + u"/Vantorel\" >/dev/null 2>&1 &\n");
  String error;
  ASSERT_TRUE(webtask::CommandScript().run(String::fromUtf8(after), dir(), &error))
      << error.toStdString();
  EXPECT_TRUE(e2e::waitUntil([&] { return fs::exists(m_dir + "/restarted"); }, 10000));
}

TEST_F(LaunchersTest, ExitCodesThatMeanSomething) {
  // The silent check: 102 means the folder differs from the server's list; anything else not.
  standIn("Upgrader", 102);
  EXPECT_TRUE(launchers::checkUpgrade(dir(), u"http://h/u/", u"/v/x"));
  EXPECT_EQ(recordedArgs().back(), "-action=check");
  standIn("Upgrader", 0);
  EXPECT_FALSE(launchers::checkUpgrade(dir(), u"http://h/u/", u"/v/x"));
  standIn("Upgrader", 9);
  EXPECT_FALSE(launchers::checkUpgrade(dir(), u"http://h/u/", u"/v/x"));

  // The download helper: its "cancelled" exit, any other exit, and no helper at all.
  standIn("Downloader", 2);
  EXPECT_EQ(launchers::startDownloader(dir(), u"c", u"http://h/f", u"/tmp/f", false),
            launchers::DownloadOutcome::Cancelled);
  standIn("Downloader", 1);
  EXPECT_EQ(launchers::startDownloader(dir(), u"c", u"http://h/f", u"/tmp/f", true),
            launchers::DownloadOutcome::Ended);
  EXPECT_EQ(recordedArgs().back(), "-auto-close=true");
  fs::remove(m_dir + "/Downloader");
  fs::remove(m_dir + "/Upgrader");
  EXPECT_EQ(launchers::startDownloader(dir(), u"c", u"http://h/f", u"/tmp/f", false),
            launchers::DownloadOutcome::NotStarted);
  EXPECT_FALSE(launchers::checkUpgrade(dir(), u"http://h/u/", u"/v/x"));
  EXPECT_FALSE(launchers::startUpgradeWizard(dir(), u"c", u"http://h/u/", u"/v/x"));
}

}  // namespace
