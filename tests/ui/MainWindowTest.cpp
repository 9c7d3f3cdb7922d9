// The main window against a real reference service: login from the tick (by hand, automatic once
// per run, again after the service ended the session), the account line and the daily sign-in,
// global chat as floating messages, the rotation of announcements and their links, the service
// pages' query, and the blocking helper runs through the real download helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <filesystem>
#include <fstream>

#include "core/lang/Base64.h"
#include "tests/ui/StallMeter.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowSession.h"
#include "ui/MainWindow.h"
#include "ui/PendingDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/pages/RoomForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/DanmakuFrame.h"
#include "webtask/game/JavaRuntime.h"
#include "webtask/game/LocalGameMap.h"

namespace {

// The window's flows, waited for as a player waits behind the panel.
bool activeJava(MainWindow& window) {
  return uitest::awaitFlow([&](GameFlows::Done done) { window.flows().activeJava(done); });
}

template <class Record>
bool flowOn(MainWindow& window, void (GameFlows::*flow)(const Record*, GameFlows::Done),
            const Record* record) {
  return uitest::awaitFlow(
      [&](GameFlows::Done done) { (window.flows().*flow)(record, std::move(done)); });
}

namespace fs = std::filesystem;
using gt::core::String;
using uitest::waitFor;

const char* const kUser = "alice";
const char* const kPassword = "secret-alice";

// Answers the login dialog with a name and a password.
void answerLogin(uitest::ModalAnswerer& answerer, const QString& name, const QString& password) {
  answerer.act([=](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(name);
    dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(password);
    dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
  });
}

void writeScript(const std::string& path, const std::string& body) {
  // The helpers in the application folder may be links to the build's programs: replace the
  // link, never write through it.
  fs::remove(path);
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start(m_serviceArgs)) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kUser, kPassword, "Alice"));
    m_folders = std::make_unique<uitest::ClientFolders>(m_service);
  }

  // The window with short periods; the tick then opens the login dialog within 100 ms.
  std::unique_ptr<MainWindow> makeWindow(int broadcastMs = 60000) {
    auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                               String::fromUtf8(m_folders->appDir()));
    MainWindow::Periods periods;
    periods.tickMs = 100;
    periods.chatMs = 200;
    periods.chatInRoomMs = 200;
    periods.broadcastMs = broadcastMs;
    window->setPeriods(periods);
    return window;
  }

  // A window logged in through the dialog, shown.
  std::unique_ptr<MainWindow> loggedInWindow(int broadcastMs = 60000) {
    answerLogin(m_answerer, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    auto window = makeWindow(broadcastMs);
    EXPECT_TRUE(windowtest::waitForAccount(*window)) << m_service.output();
    return window;
  }

  QString label(MainWindow& window, const char* name) {
    return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  std::vector<std::string> m_serviceArgs;
  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  uitest::ModalAnswerer m_answerer;
  uitest::UrlRecorder m_browser;
};

TEST_F(MainWindowTest, LoginFromTheTickShowsTheAccountLine) {
  // A wrong password keeps the dialog; the right one opens the window.
  m_answerer.act([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(QStringLiteral("alice"));
    dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(QStringLiteral("wrong"));
    dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
  });
  m_answerer.click(QStringLiteral("btn_2"));  // the "登录失败" box
  answerLogin(m_answerer, QStringLiteral("alice"), QString::fromLatin1(kPassword));
  auto window = makeWindow();
  ASSERT_TRUE(windowtest::waitForAccount(*window)) << m_service.output();
  ASSERT_GE(m_answerer.seen.size(), 2u);
  EXPECT_EQ(m_answerer.seen[1].caption, QStringLiteral("登录失败"));
  EXPECT_FALSE(m_answerer.seen[1].text.isEmpty());
  EXPECT_EQ(label(*window, "labelUserName"), QStringLiteral("alice"));
  EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("linkSignin"))->text(),
            QStringLiteral("领金币"));
  EXPECT_EQ(window->currentUser().nick, u"Alice");
  // A plain login carries no page and no message: nothing was opened, no box beyond the two.
  EXPECT_TRUE(m_browser.urls.isEmpty());
  EXPECT_EQ(m_answerer.seen.size(), 3u);
}

TEST_F(MainWindowTest, AutomaticLoginOnlyOncePerRun) {
  m_folders->setConfig("user.name", kUser);
  m_folders->setConfig(
      "user.pwd", gt::core::Base64::encode(String::fromUtf8(kPassword).toUtf8()).toStdString());
  m_folders->setConfig("user.auto_login", "true");
  // The login dialog logs in by itself: nobody answers it.
  auto window = makeWindow();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); })) << m_service.output();
  const size_t before = m_answerer.seen.size();

  // The account is switched: the next tick asks again, and this time nothing logs in by itself.
  m_answerer.click(QStringLiteral("btn_1"));  // "确认要退出当前帐户吗？"
  ASSERT_TRUE(window->switchAccount());
  // The question, then a login window, in that order (a busy machine has been seen to list
  // another box before them).
  const auto askedThenLogin = [&] {
    const std::vector<uitest::ModalSeen>& seen = m_answerer.seen;
    for (size_t i = before; i + 1 < seen.size(); ++i) {
      if (seen[i].text == QStringLiteral("确认要退出当前帐户吗？") &&
          seen[i + 1].className == QStringLiteral("LoginDialog"))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(waitFor(askedThenLogin));
  EXPECT_FALSE(window->isVisible());
  // Nobody answered the second login dialog: the answerer closed it and the program ends.
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
  EXPECT_TRUE(window->client().apiClient().sessionId().isEmpty());
}

class ShortSessionTest : public MainWindowTest {
 protected:
  ShortSessionTest() { m_serviceArgs = {"--session-timeout", "1"}; }
};

TEST_F(ShortSessionTest, SessionEndedByTheServiceBringsTheLoginBack) {
  m_folders->setConfig("user.name", kUser);
  m_folders->setConfig(
      "user.pwd", gt::core::Base64::encode(String::fromUtf8(kPassword).toUtf8()).toStdString());
  m_folders->setConfig("user.auto_login", "true");
  auto window = makeWindow();  // the first login dialog logs in by itself
  MainWindow::Periods quiet;   // nothing uses the session by itself
  quiet.tickMs = 100;
  quiet.chatMs = 60000;
  window->setPeriods(quiet);
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); })) << m_service.output();
  const size_t before = m_answerer.seen.size();
  uitest::spin(2500);
  // The service has ended the unused session (code 101): the next reading of the account finds
  // it gone and the login dialog comes back, not logging in by itself; the user logs in again.
  EXPECT_FALSE(windowtest::refreshAccount(*window));
  answerLogin(m_answerer, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
  ASSERT_TRUE(waitFor([&] { return m_answerer.seen.size() == before + 1; }, 15000))
      << m_service.output();
  EXPECT_EQ(m_answerer.seen[before].className, QStringLiteral("LoginDialog"));
  EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
  EXPECT_EQ(m_answerer.pending(), 0);
}

TEST_F(MainWindowTest, DailySignInShowsTheServiceMessageAndTheCoins) {
  auto window = loggedInWindow();
  m_answerer.click(QStringLiteral("btn_2"));
  window->findChild<QPushButton*>(QStringLiteral("linkSignin"))->click();
  // The sign-in runs on a worker: its box comes with the answer, then the account is read.
  ASSERT_TRUE(waitFor([&] { return m_answerer.seen.size() == 2u; }));
  EXPECT_EQ(m_answerer.seen[1].caption, QStringLiteral("领金币"));
  EXPECT_FALSE(m_answerer.seen[1].text.isEmpty());
  ASSERT_TRUE(waitFor([&] { return window->currentUser().is_signed; }));
  EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("linkSignin"))->text(),
            QString::number(window->currentUser().coin));
  // Twice the same day is refused with the service's own words.
  m_answerer.click(QStringLiteral("btn_2"));
  window->findChild<QPushButton*>(QStringLiteral("linkSignin"))->click();
  ASSERT_TRUE(waitFor([&] { return m_answerer.seen.size() == 3u; }));
  EXPECT_EQ(m_answerer.seen[2].caption, QStringLiteral("错误"));
}

TEST_F(MainWindowTest, GlobalChatFloatsUnlessHidden) {
  auto window = loggedInWindow();
  const int status = m_service.command({"say", "大家好"});
  if (status == 2) GTEST_SKIP() << "the service has no say command";
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(waitFor([&] { return window->danmakuFrames().count() == 1; }));
  DanmakuFrame* frame = window->danmakuFrames().first();
  EXPECT_EQ(frame->text(), QStringLiteral("大家好"));
  EXPECT_TRUE(frame->isVisible());
  const int startX = frame->x();
  EXPECT_TRUE(waitFor([&] { return frame->x() < startX; }));
  const long long firstId = window->lastChatMessageId();

  window->setGlobalChatVisible(false);
  EXPECT_FALSE(frame->isVisible());
  ASSERT_EQ(m_service.command({"say", "看不见"}), 0);
  ASSERT_TRUE(waitFor([&] { return window->lastChatMessageId() > firstId; }));
  EXPECT_EQ(window->danmakuFrames().count(), 1);
  window->setGlobalChatVisible(true);
  EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainWindowTest, AnnouncementsRotateAndTheirLinkOpensWithTheSession) {
  if (m_service.command({"announce", "--clear"}) == 2) GTEST_SKIP() << "no announce command";
  ASSERT_EQ(m_service.command({"announce", "First news", "--color", "#ff0000", "--url",
                               "http://127.0.0.1/news?ref=old&id=1"}),
            0);
  ASSERT_EQ(m_service.command(
                {"announce", "Second", "--color", "#00ff00", "--url", "http://127.0.0.1/two"}),
            0);
  auto window = loggedInWindow(300);
  // Ours come first, then the service's own; each is shown in turn.
  ASSERT_TRUE(waitFor([&] { return window->broadcasts().count() >= 2; }));
  const auto list = window->broadcasts();
  ASSERT_GE(list.count(), 2);
  const QString first = toQString(list[0].title);
  const QString second = toQString(list[1].title);
  QLabel* broadcast = window->findChild<QLabel*>(QStringLiteral("labelBroadcast"));
  ASSERT_TRUE(waitFor([&] { return broadcast->text().contains(first); }));
  EXPECT_TRUE(broadcast->text().contains(QStringLiteral("color:") + toQString(list[0].color)));
  ASSERT_TRUE(waitFor([&] { return broadcast->text().contains(second); }));
  EXPECT_EQ(toQString(window->broadcasts().last().title), second);
  bool ours = false;
  for (const auto& b : list) ours = ours || b.title == u"First news";
  EXPECT_TRUE(ours);

  // A link to the service's own site carries this client, the user and the session; the old
  // "ref" is replaced and the page's own keys stay.
  emit broadcast->linkActivated(m_service.siteUrl() + QStringLiteral("news?ref=old&id=1"));
  ASSERT_EQ(m_browser.urls.size(), 1);
  const QUrlQuery query(m_browser.urls[0]);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("ref")), QStringLiteral("client_v0.0.1"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("id")), QStringLiteral("1"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("user")), QStringLiteral("alice"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("session_id")),
            toQString(window->client().apiClient().sessionId()));
  EXPECT_EQ(m_browser.urls[0].path(), QStringLiteral("/news"));
  // Another host (here: the site's host on another port) gets the page as it is, no session.
  emit broadcast->linkActivated(QStringLiteral("http://127.0.0.1/news?ref=old&id=1"));
  ASSERT_EQ(m_browser.urls.size(), 2);
  EXPECT_EQ(m_browser.urls[1].toString(), QStringLiteral("http://127.0.0.1/news?ref=old&id=1"));
}

TEST_F(MainWindowTest, ChatPeriodFollowsTheRoom) {
  auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                             String::fromUtf8(m_folders->appDir()));
  EXPECT_EQ(window->chatPeriodMs(), 10000);
  window->setCurrentRoomId(0);
  EXPECT_EQ(window->chatPeriodMs(), 5000);
  EXPECT_EQ(window->roomForm()->roomId(), 0);
  window->setCurrentRoomId(-1);
  EXPECT_EQ(window->chatPeriodMs(), 10000);
  window->close();
}

// The blocking helper runs go through the real download helper against the file server; the
// helper in the application folder is wrapped so that it closes by itself when done.
class HelperRunTest : public MainWindowTest {
 protected:
  void wrapDownloader() {
    const std::string real = std::string(std::getenv("VANTOREL_BUILD_DIR")) + "/bin/Downloader";
    fs::remove(m_folders->appDir() + "/Downloader");
    // The helper refuses an option given twice: the caller's auto-close is replaced.
    writeScript(m_folders->appDir() + "/Downloader",
                "echo run >> '" + m_folders->appDir() +
                    "/downloads.txt'\n"
                    "for a in \"$@\"; do shift; case \"$a\" in -auto-close=*) ;; *) set -- \"$@\" "
                    "\"$a\" ;; esac; done\n"
                    "exec '" +
                    real + "' \"$@\" -auto-close=true\n");
  }
  int downloaderRuns() const {
    std::ifstream in(m_folders->appDir() + "/downloads.txt");
    int runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    return runs;
  }
};

TEST_F(HelperRunTest, DownloadFetchesThroughTheHelperWhileTheWindowPaints) {
  wrapDownloader();
  fs::create_directories(m_service.filesDir() + "/maps");
  std::ofstream(m_service.filesDir() + "/maps/world.zip") << std::string(200000, 'w');
  auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                             String::fromUtf8(m_folders->appDir()));
  const std::string saveFile = m_folders->appDir() + "/.minecraft/versions/x/saves/world.zip";
  const gt::net::URL url(fromQString(m_service.downloadUrl()) + u"maps/world.zip");
  // The window thread turns its own loop meanwhile: a timer on it keeps firing.
  uitest::StallMeter meter;
  EXPECT_TRUE(uitest::awaitFlow([&](GameFlows::Done done) {
    window->flows().download(u"世界", url, String::fromUtf8(saveFile), false, done);
  }));
  EXPECT_LT(meter.largestGapMs(), 250);
  EXPECT_EQ(downloaderRuns(), 1);
  EXPECT_EQ(fs::file_size(saveFile), 200000u);
  window->close();
}

// A step of a flow runs on the flows' worker while the window thread turns its ordinary loop:
// the call returns at once with the panel up, timers keep firing, a second flow is refused
// while the first runs, and every flow reports from a later turn, never from inside its call.
TEST_F(HelperRunTest, FlowStepsRunBesideTheWindowLoopOneAtATime) {
  // No main window: the flows need a client and a widget to put their panel over.
  webtask::Client client(String::fromUtf8(m_folders->dataDir()),
                         String::fromUtf8(m_folders->appDir()));
  auto window = std::make_unique<QWidget>();
  window->show();
  GameFlows& flows = *new GameFlows(&client, window.get());
  writeScript(m_folders->appDir() + "/Downloader",
              "echo run >> '" + m_folders->appDir() + "/downloads.txt'\nsleep 1\n");
  uitest::StallMeter meter;
  int first = -1;
  flows.download(u"世界", gt::net::URL(u"http://127.0.0.1:9/w.zip"),
                 String::fromUtf8(m_folders->appDir() + "/w.zip"), false,
                 [&](bool ok) { first = ok; });
  EXPECT_TRUE(flows.isBusy());
  auto* panel = window->findChild<PendingDialog*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->text(), QStringLiteral("正在下载，请稍等……"));
  // Refused while the download runs, and told so from the loop.
  int second = -1;
  webtask::LocalGameMap none;
  flows.removeGameMap(&none, [&](bool ok) { second = ok; });
  EXPECT_EQ(second, -1);
  ASSERT_TRUE(uitest::waitFor([&] { return first >= 0; }, 20000));
  EXPECT_EQ(second, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(downloaderRuns(), 1);
  EXPECT_FALSE(flows.isBusy());
  EXPECT_TRUE(window->findChild<PendingDialog*>() == nullptr ||
              !window->findChild<PendingDialog*>()->isVisible());
  EXPECT_LT(meter.largestGapMs(), 250);
  // A flow that ends at once still reports later.
  int immediate = -1;
  flows.installGameMap(nullptr, [&](bool ok) { immediate = ok; });
  EXPECT_EQ(immediate, -1);
  ASSERT_TRUE(uitest::waitFor([&] { return immediate >= 0; }, 5000));
  EXPECT_EQ(immediate, 0);
  // The Done of a page that is gone is dropped.
  auto page = std::make_unique<QObject>();
  bool late = false;
  flows.download(u"世界", gt::net::URL(u"http://127.0.0.1:9/w.zip"),
                 String::fromUtf8(m_folders->appDir() + "/w.zip"), false,
                 GameFlows::within(page.get(), [&](bool) { late = true; }));
  page.reset();
  ASSERT_TRUE(uitest::waitFor([&] { return !flows.isBusy(); }, 20000));
  uitest::spin(100);
  EXPECT_FALSE(late);
  window->close();
}

// The addresses a hostile service hands out for a game version reach the helpers through the
// window's own download and upgrade runs as one argument each: no script, no second save file,
// and the silent check stays the silent check.
TEST_F(HelperRunTest, HostileAddressesReachTheHelpersAsOneArgumentEach) {
  const std::string app = m_folders->appDir();
  const std::string marker = app + "/pwned";
  // Stand-ins that record their arguments (NUL-terminated, one file per run); the upgrade
  // helper reports differences to the silent check, so that the wizard runs too.
  writeScript(app + "/Downloader",
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + app + "/download.args'\n");
  writeScript(app + "/Upgrader",
              "case \"$*\" in *-action=check*) out=check; code=102 ;; *) out=wizard; code=0 ;; "
              "esac\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                  app + "/'\"$out.args\"\nexit $code\n");
  const auto recorded = [&](const std::string& name) {
    std::ifstream in(app + "/" + name + ".args");
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  };
  auto window =
      std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()), String::fromUtf8(app));
  const gt::net::URL download(u"http://h/f\" -save-file=$HOME/.bashrc junk=");
  const std::string saveFile = app + "/.minecraft/versions/1.7.10-X.zip";
  uitest::awaitFlow([&](GameFlows::Done done) {
    window->flows().download(u"1.7.10-X", download, String::fromUtf8(saveFile), false, done);
  });
  const std::vector<std::string> fetched = recorded("download");
  EXPECT_EQ(fetched, (std::vector<std::string>{"-caption=1.7.10-X",
                                               "-url=" + download.toString().toStdString(),
                                               "-save-file=" + saveFile, "-auto-close=false"}));
  ASSERT_EQ(fetched.size(), 4u);
  EXPECT_NE(fetched[1].find("-save-file=$HOME/.bashrc"), std::string::npos);

  const gt::net::URL upgrade(
      String::fromUtf8("http://h/up/\" -run-skip=\"id > " + marker + "\" junk="));
  const std::string folder = app + "/.minecraft/versions/1.7.10-X";
  uitest::awaitFlow([&](GameFlows::Done done) {
    window->flows().upgrade(u"更新游戏资源", upgrade, String::fromUtf8(folder), done);
  });
  const std::string url = "-upgrade-url=" + upgrade.toString().toStdString();
  EXPECT_NE(url.find("-run-skip="), std::string::npos);
  EXPECT_EQ(recorded("check"), (std::vector<std::string>{url, "-dir=" + folder, "-caption=检查更新",
                                                         "-action=check"}));
  EXPECT_EQ(recorded("wizard"),
            (std::vector<std::string>{url, "-dir=" + folder, "-caption=更新游戏资源"}));
  EXPECT_FALSE(fs::exists(marker));
  window->close();
}

TEST_F(HelperRunTest, ActiveJava) {
  auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                             String::fromUtf8(m_folders->appDir()));
  const String program = String::fromUtf8(m_folders->appDir());
  const std::string nowhere = m_folders->appDir() + "/nowhere";
  // No runtime anywhere but where the test puts one.
  window->flows().setJavaRuntime(
      webtask::JavaRuntime(program, u"", String::fromUtf8(nowhere), String::fromUtf8(nowhere)));

  // A Java named by the user is used as it is: nothing is queried or downloaded.
  window->client().properties().set(u"javaw.path", u"/opt/my/java");
  EXPECT_TRUE(activeJava(*window));
  EXPECT_EQ(downloaderRuns(), 0);
  window->client().properties().set(u"javaw.path", u"");

  // The user closes the download helper: the loop ends and no Java is reported.
  writeScript(m_folders->appDir() + "/Downloader",
              "echo run >> '" + m_folders->appDir() + "/downloads.txt'\nexit 2\n");
  EXPECT_FALSE(activeJava(*window));
  EXPECT_EQ(downloaderRuns(), 1);

  // The archive from the file server is fetched and unpacked into the private runtime folder.
  const std::string stage = m_folders->appDir() + "/stage/jre7/x86/bin";
  fs::create_directories(stage);
  writeScript(stage + "/java", "echo 'openjdk version \"17.0.13\" 2024-10-15' >&2\n");
  fs::create_directories(m_service.filesDir());
  ASSERT_EQ(std::system(("cd '" + m_folders->appDir() + "/stage' && zip -qr '" +
                         m_service.filesDir() + "/java.zip' jre7")
                            .c_str()),
            0);
  wrapDownloader();
  EXPECT_TRUE(activeJava(*window));
  EXPECT_EQ(downloaderRuns(), 2);
  EXPECT_TRUE(fs::exists(m_folders->appDir() + "/java/jre7/x86/bin/java"));
  // From now on the private copy is found and nothing more is downloaded.
  EXPECT_TRUE(activeJava(*window));
  EXPECT_EQ(downloaderRuns(), 2);
  window->close();
}

TEST_F(HelperRunTest, GameFileFlowsInstallResetAndRemoveAMap) {
  auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                             String::fromUtf8(m_folders->appDir()));
  const std::string saves = m_folders->appDir() + "/.minecraft/versions/1.7.10-Forge/saves";
  fs::create_directories(saves + "/stage/Sky Island");
  std::ofstream(saves + "/stage/Sky Island/level.dat") << "original";
  // The archive holds the world's files; it unpacks into a folder of its own name.
  ASSERT_EQ(
      std::system(
          ("cd '" + saves + "/stage/Sky Island' && zip -qr '../../Sky Island.zip' .").c_str()),
      0);
  fs::remove_all(saves + "/stage");
  webtask::LocalGameMap map;
  ASSERT_TRUE(webtask::LocalGameMap::find(String::fromUtf8(saves), u"Sky Island", &map));
  const std::string world = saves + "/Sky Island";

  EXPECT_FALSE(flowOn<webtask::LocalGameMap>(*window, &GameFlows::installGameMap, nullptr));
  EXPECT_TRUE(flowOn(*window, &GameFlows::installGameMap, &map));
  EXPECT_TRUE(fs::exists(world + "/level.dat"));
  // Installed already: nothing is touched.
  std::ofstream(world + "/level.dat") << "played";
  EXPECT_FALSE(flowOn(*window, &GameFlows::installGameMap, &map));
  // Reset is uninstall and install: the world comes back as the archive holds it.
  EXPECT_TRUE(flowOn(*window, &GameFlows::uninstallGameMap, &map));
  EXPECT_FALSE(fs::exists(world));
  EXPECT_TRUE(flowOn(*window, &GameFlows::installGameMap, &map));
  std::ifstream in(world + "/level.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "original");
  EXPECT_TRUE(flowOn(*window, &GameFlows::removeGameMap, &map));
  EXPECT_FALSE(fs::exists(world));
  EXPECT_FALSE(fs::exists(saves + "/Sky Island.zip"));
  window->close();
}

}  // namespace
