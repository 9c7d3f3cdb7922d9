// The Upgrader's wizard window on Qt's offscreen platform (an upgrade of two files, a folder that
// is already up to date, a cancel during an HTTP wait), and the program's silent check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "tests/upgrader/UpgradeServers.h"
#include "upgrader/wizard/MainWindow.h"

namespace {

using gt::core::String;
using upgradetest::TempDir;

// Runs the Qt event loop in slices of up to 20 ms until done() holds or ms milliseconds pass. It
// calls done() once more at the end, so a finish during the last slice still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Saves a picture only when the build-folder variable is set; without it the tests write no
// images.
void screenshot(QWidget& w, const char* name) {
  const char* dir = getenv("VANTOREL_BUILD_DIR");
  if (!dir) return;
  QDir().mkpath(QString::fromUtf8(dir) + "/screenshots");
  w.grab().save(QString::fromUtf8(dir) + "/screenshots/" + name + ".png");
}

// Both scripts are set in every wizard test, so after.txt or skip.txt shows which one ran.
webtask::UpgradeSettings settingsFor(const std::string& url, const TempDir& dir) {
  webtask::UpgradeSettings s;
  s.upgradeUrl = String::fromUtf8(url);
  s.dir = dir.str();
  s.caption = u"游戏版本 1.7.10";
  s.manualUrl = u"http://127.0.0.1:8000/entry?target=help";
  s.runAfterInstall = u"echo after > after.txt";
  s.runSkip = u"echo skip > skip.txt";
  return s;
}

QString info(MainWindow& w) {
  return w.findChild<QLabel*>("labelLastInfo")->text();
}

TEST(UpgraderWizardTest, UpdatesTwoFilesThenSaysDone) {
  TempDir served;
  served.write("bin/game.jar", std::string(200000, 'j'));
  served.write("存档/世界.dat", "world");
  upgradetest::makeIndex(served.path());
  upgradetest::FilesServer files(served.path());
  TempDir local;
  MainWindow w(settingsFor(files.url(), local));
  w.show();
  // Waits up to 30 seconds of event processing for the download and install to finish.
  ASSERT_TRUE(waitFor([&] { return w.isFinished(); }, 30000));
  EXPECT_EQ(info(w), QStringLiteral("更新完成"));
  EXPECT_EQ(w.findChild<QPushButton*>("btnCancel")->text(), QStringLiteral("完成"));
  EXPECT_FALSE(w.findChild<QProgressBar*>("progressBar")->isVisible());
  EXPECT_FALSE(w.findChild<QPushButton*>("linkManu")->isVisible());
  EXPECT_EQ(w.findChild<QLabel*>("labelUserCaption")->text(), QStringLiteral("游戏版本 1.7.10"));
  EXPECT_EQ(local.read("存档/世界.dat"), "world");
  // After an install, only the after-install script has run.
  EXPECT_EQ(local.read("after.txt"), "after\n");
  EXPECT_FALSE(local.exists("skip.txt"));
  screenshot(w, "upgrader-updated");
}

TEST(UpgraderWizardTest, AlreadyUpToDate) {
  TempDir served;
  served.write("a.txt", "same");
  upgradetest::makeIndex(served.path());
  upgradetest::FilesServer files(served.path());
  TempDir local;
  local.write("a.txt", "same");
  MainWindow w(settingsFor(files.url(), local));
  w.show();
  ASSERT_TRUE(waitFor([&] { return w.isFinished(); }, 30000));
  EXPECT_EQ(info(w), QStringLiteral("当前版本已经是最新"));
  EXPECT_FALSE(w.findChild<QPushButton*>("linkManu")->isVisible());
  EXPECT_EQ(local.read("skip.txt"), "skip\n") << "the skip script runs when nothing installs";
  screenshot(w, "upgrader-up-to-date");
}

TEST(UpgraderWizardTest, CancelDuringAnHttpWaitClosesTheWindow) {
  upgradetest::SilentServer silent;
  TempDir local;
  MainWindow w(settingsFor("http://127.0.0.1:" + std::to_string(silent.port()) + "/", local));
  w.show();
  // After 600 ms, while the silent server is still holding the request, the Cancel button is
  // clicked from inside the event loop.
  QTimer::singleShot(600, [&] {
    screenshot(w, "upgrader-waiting");
    w.findChild<QPushButton*>("btnCancel")->click();
  });
  ASSERT_TRUE(waitFor([&] { return w.isFinished(); }, 30000));
  EXPECT_FALSE(w.isVisible());
  // Cancelling hides the window, shows the network error, and still runs the skip script, because
  // nothing was installed.
  EXPECT_TRUE(info(w).startsWith(QStringLiteral("错误: 网络请求失败或超时: ")));
  EXPECT_EQ(local.read("skip.txt"), "skip\n");
}

int runUpgrader(const std::vector<std::string>& args) {
  // Requires the build-folder variable to be set; the program is taken from its bin/ folder.
  const std::string program = std::string(getenv("VANTOREL_BUILD_DIR")) + "/bin/Upgrader";
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No display at all: the silent check must not need one.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    execv(program.c_str(), argv.data());
    // Reached only if execv fails; the child exits at once with 127.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns -1 when the child did not exit normally, for example when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpgraderProgramTest, SilentCheckAnswersThroughTheExitCode) {
  TempDir served;
  served.write("a.txt", "v2");
  upgradetest::makeIndex(served.path());
  upgradetest::FilesServer files(served.path());
  TempDir local;
  local.write("a.txt", "v1");
  const std::string dir = "-dir=" + local.path();
  // The program's exit codes for the three outcomes: 102 when a.txt differs, 0 when it matches,
  // and 9 when no server answers.
  EXPECT_EQ(runUpgrader({"-action=check", "-upgrade-url=" + files.url(), dir}), 102);
  local.write("a.txt", "v2");
  EXPECT_EQ(runUpgrader({"-action=check", "-upgrade-url=" + files.url(), dir}), 0);
  EXPECT_EQ(runUpgrader({"-action=check", "-upgrade-url=http://127.0.0.1:1/", dir}), 9);
  // An option given twice: refused with the failure code, no window (there is no display here)
  // and no script run.
  const std::string marker = local.path() + "/ran";
  EXPECT_EQ(runUpgrader({"-upgrade-url=" + files.url(), "-run-skip=touch '" + marker + "'", dir,
                         "-upgrade-url=http://127.0.0.1:1/"}),
            9);
  // The marker file's absence shows that -run-skip never ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication is created first because the wizard tests need it; it takes out its own options
  // from argv before gtest parses the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
