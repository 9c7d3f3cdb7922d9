// The whole road of two players with the real demo game: the host creates a locked room on the
// line chosen by delay, the demo version is downloaded, installed and checked through the real
// helpers, both clients launch the demo game (headless, through the version's own launch
// template), and the two games share one world through guest relay, tunnel server and host
// relay. The guest's game finds the room's world in its LAN list (announced by the guest's
// client) and joins it there, at the fixed 127.0.0.1:25501, so only one run of this test fits on
// a machine at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "tests/ui/HallTestSupport.h"
#include "ui/pages/HallForm.h"
#include "ui/widgets/PlayerForm.h"
#include "ui/widgets/RoomBriefForm.h"
#include "webtask/api/ApiClient.h"
#include "webtask/forward/HostForward.h"

namespace {

namespace fs = std::filesystem;
using halltest::readFile;
using halltest::writeFile;
using uitest::waitFor;

const char* const kHost = "alice";
const char* const kHostPassword = "secret-alice";
const char* const kGuest = "bob";
const char* const kGuestPassword = "secret-bob";
const int kDemoVersionId = 3;
const char* const kDemoVersionName = "1.7.10-Demo";
const char* const kRoomPassword = "4321";
const int kGuestGamePort = 25501;
// Downloads, helper programs, the tunnel and a few periods of the page: generous, functional.
const int kRoadWaitMs = 30000;
const char* const kOptionsVariable = "VANTOREL_DEMO_GAME_OPTIONS";

// Whether 127.0.0.1:port can be listened on now (as the guest forward will).
bool canListenOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  close(fd);
  return free;
}

// The demo game that a client started from its version folder, driven through the command file
// and watched through the events file that the options name.
class DemoGameDriver {
 public:
  explicit DemoGameDriver(const uitest::ClientFolders& folders)
      : m_dir(folders.appDir() + "/.minecraft/versions/" + kDemoVersionName) {}

  // Appends command lines; the game reads the file as it grows, all lines of one call at once.
  void send(const std::string& lines) {
    std::ofstream(m_dir + "/commands.txt", std::ios::app | std::ios::binary) << lines;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir + "/events.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int count(const std::string& event) const {
    int n = 0;
    for (const std::string& line : events()) n += line == event;
    return n;
  }
  // Waits until event has been seen more than `before` times.
  bool waitFor(const std::string& event, int before = 0) const {
    return uitest::waitFor([&] { return count(event) > before; }, kRoadWaitMs);
  }
  // The port of the last "opened PORT" after the first `before` of them, -1 when none came.
  int waitForOpened(int before) const {
    int port = -1;
    uitest::waitFor(
        [&] {
          int seen = 0;
          for (const std::string& line : events()) {
            if (line.rfind("opened ", 0) == 0 && ++seen > before) port = std::stoi(line.substr(7));
          }
          return port > 0;
        },
        kRoadWaitMs);
    return port;
  }
  // Asks the game for its LAN list until it holds a world called name: its number in that list,
  // and its address in *address; 0 when none came in time.
  int waitForLanWorld(const std::string& name, std::string* address) {
    int number = 0;
    uitest::waitFor(
        [&] {
          const size_t before = events().size();
          send("lan\n");
          std::vector<std::string> lines;
          // The whole answer: its header, then as many lines as it counts.
          uitest::waitFor(
              [&] {
                lines = events();
                for (size_t i = before; i < lines.size(); ++i) {
                  if (lines[i].rfind("lan-worlds ", 0) != 0) continue;
                  const size_t count = std::stoul(lines[i].substr(11));
                  if (lines.size() < i + 1 + count) return false;
                  lines = std::vector<std::string>(lines.begin() + i + 1,
                                                   lines.begin() + i + 1 + count);
                  return true;
                }
                return false;
              },
              5000);
          for (const std::string& line : lines) {
            // "lan N HOST:PORT NAME"
            const size_t addressAt = line.find(' ', 4);
            const size_t nameAt = line.find(' ', addressAt + 1);
            if (line.rfind("lan ", 0) != 0 || nameAt == std::string::npos ||
                line.substr(nameAt + 1) != name)
              continue;
            number = std::stoi(line.substr(4, addressAt - 4));
            *address = line.substr(addressAt + 1, nameAt - addressAt - 1);
            return true;
          }
          QTest::qWait(300);
          return false;
        },
        kRoadWaitMs);
    return number;
  }
  std::string log() const { return readFile(m_dir + "/events.txt"); }
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
};

class DemoGameRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canListenOn(kGuestGamePort))
        << "127.0.0.1:" << kGuestGamePort
        << " is taken (another run of this test, or a client's guest relay): this test needs it";
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kHost, kHostPassword, "Alice"));
    ASSERT_TRUE(m_service.addUser(kGuest, kGuestPassword, "Bob"));
    m_hostFolders = std::make_unique<uitest::ClientFolders>(m_service);
    m_guestFolders = std::make_unique<uitest::ClientFolders>(m_service);
    for (uitest::ClientFolders* folders : {m_hostFolders.get(), m_guestFolders.get()})
      wrapHelpers(*folders);
    // Relative to the version folder, where the template starts the game.
    setenv(kOptionsVariable, "--headless --commands commands.txt --events events.txt", 1);
  }

  void TearDown() override { unsetenv(kOptionsVariable); }

  // The real helpers behind small wrappers: the download helper closes its window by itself when
  // done (no user here to close it), and the upgrade helper runs its real silent check but records
  // and refuses a wizard run, which would wait for a user. A helper that fails and waits for a
  // user is ended after two minutes, so that the case fails rather than hangs.
  static void wrapHelpers(const uitest::ClientFolders& folders) {
    const std::string app = folders.appDir();
    fs::rename(app + "/Downloader", app + "/Downloader.real");
    fs::rename(app + "/Upgrader", app + "/Upgrader.real");
    writeFile(app + "/Downloader",
              "#!/bin/sh\n"
              // The helper refuses an option given twice: the caller's auto-close is replaced.
              "for a in \"$@\"; do shift; case \"$a\" in -auto-close=*) ;; *) set -- \"$@\" \"$a\" "
              ";; esac; done\n"
              "exec timeout 120 \"$(dirname \"$0\")/Downloader.real\" \"$@\" -auto-close=true\n",
              true);
    writeFile(app + "/Upgrader",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "case \"$*\" in\n"
              "  *-action=check*) echo check >> \"$dir/upgrader-calls.txt\"\n"
              "                   exec timeout 120 \"$dir/Upgrader.real\" \"$@\" ;;\n"
              "esac\n"
              "echo wizard >> \"$dir/upgrader-calls.txt\"\n"
              "exit 1\n",
              true);
  }

  static std::string upgraderCalls(const uitest::ClientFolders& folders) {
    return readFile(folders.appDir() + "/upgrader-calls.txt");
  }

  template <typename T>
  static T* child(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QString playerStatus(MainWindow& window, int form) {
    return child<QLabel>(window.roomForm()->playerForm(form), "labelStatus")
        ->property("playerStatus")
        .toString();
  }

  static bool statesAre(MainWindow& window, const char* host, const char* guest) {
    return playerStatus(window, 0) == QString::fromLatin1(host) &&
           playerStatus(window, 1) == QString::fromLatin1(guest);
  }

  static int linesOf(MainWindow& window, const QString& line) {
    return static_cast<int>(window.roomForm()->chatLines().count(line));
  }

  static bool waitForLine(MainWindow& window, const QString& line) {
    return waitFor([&] { return linesOf(window, line) > 0; }, kRoadWaitMs);
  }

  // Clicks and waits for what the click asked of the service.
  static void click(QWidget* parent, const char* button) {
    QTest::mouseClick(child<QAbstractButton>(parent, button), Qt::LeftButton);
    EXPECT_TRUE(halltest::settle(parent));
  }

  static void say(MainWindow& window, const QString& text) {
    QWidget* chat = child<QWidget>(window.roomForm(), "widgetChatInput");
    uitest::typeText(child<QLineEdit>(chat, "editContent"), text);
    click(chat, "btnSend");
  }

  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_hostFolders;
  std::unique_ptr<uitest::ClientFolders> m_guestFolders;
  uitest::ModalAnswerer m_answerer;
};

TEST_F(DemoGameRoadTest, TwoPlayersShareTheHostsWorldThroughTheTunnel) {
  auto host = halltest::loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  auto guest = halltest::loggedInWindow(m_answerer, *m_guestFolders, kGuest, kGuestPassword);
  DemoGameDriver hostGame(*m_hostFolders);
  DemoGameDriver guestGame(*m_guestFolders);

  // The host creates a locked room of the demo version on the line chosen by delay; the version
  // is not there yet: the download is offered and taken, then installed and checked.
  const size_t hostSeen = m_answerer.seen.size();
  m_answerer.act([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditCaption"))
        ->setText(QStringLiteral("演示联机"));
    auto* versions = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"));
    versions->setCurrentIndex(versions->findData(QVariant::fromValue<qlonglong>(kDemoVersionId)));
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxUsePwd"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))
        ->setText(QString::fromLatin1(kRoomPassword));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  m_answerer.click(QStringLiteral("btn_1"));
  click(host->hallForm(), "toolButtonCreateRoom");
  const long long roomId = host->currentRoomId();
  ASSERT_GE(roomId, 0) << m_answerer.seen.back().caption.toStdString() << ": "
                       << m_answerer.seen.back().text.toStdString();
  ASSERT_EQ(m_answerer.pending(), 0);
  ASSERT_EQ(m_answerer.seen.size(), hostSeen + 2);
  EXPECT_EQ(m_answerer.seen[hostSeen].className, QStringLiteral("CreateRoomDialog"));
  EXPECT_EQ(m_answerer.seen[hostSeen + 1].caption, QStringLiteral("下载"));
  EXPECT_TRUE(fs::exists(hostGame.dir() + "/vantorel-demo-game"));
  EXPECT_TRUE(fs::exists(hostGame.dir() + "/launcher.template"));
  EXPECT_EQ(upgraderCalls(*m_hostFolders), "check\n");
  RoomForm* hostPage = host->roomForm();
  EXPECT_EQ(child<QLabel>(hostPage, "labelGamePacakge")->text(),
            QStringLiteral("版本:1.7.10 Demo"));
  // Only the two working lines can win the delay race.
  const long long line = hostPage->room().tunnel_server_id;
  EXPECT_TRUE(line == 1 || line == 2) << line;

  // The host's game starts from its template and opens the world to the LAN.
  click(hostPage, "toolButtonLaunchGame");
  ASSERT_TRUE(hostPage->isGameRunning());
  ASSERT_TRUE(hostGame.waitFor("ready Alice")) << hostGame.log();
  hostGame.send("open\n");
  const int firstPort = hostGame.waitForOpened(0);
  ASSERT_GT(firstPort, 0) << hostGame.log();
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 游戏已开启局域网联机模式。")));
  EXPECT_EQ(hostPage->hostForward().port(), firstPort);

  // The guest finds the locked room in the hall, takes the version and joins with the password.
  click(guest->hallForm(), "toolButtonRefreshAll");
  RoomBriefForm* row = nullptr;
  for (int i = 0; i < HallForm::ROOMS_PER_PAGE && !row; ++i) {
    RoomBriefForm* candidate = guest->hallForm()->roomBriefForm(i);
    if (candidate->isVisibleTo(guest->hallForm()) && candidate->roomBrief().id == roomId)
      row = candidate;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(child<QToolButton>(row, "toolButtonJoin")->property("needPassword").toBool());
  const size_t guestSeen = m_answerer.seen.size();
  // The password comes first: the service checks it (and the room's room) before anything is
  // downloaded.
  m_answerer.act([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))
        ->setText(QString::fromLatin1(kRoomPassword));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  m_answerer.click(QStringLiteral("btn_1"));
  click(row, "toolButtonJoin");
  ASSERT_EQ(guest->currentRoomId(), roomId);
  ASSERT_EQ(m_answerer.seen.size(), guestSeen + 2);
  EXPECT_EQ(m_answerer.seen[guestSeen].className, QStringLiteral("PasswordInputDialog"));
  EXPECT_EQ(m_answerer.seen[guestSeen + 1].caption, QStringLiteral("下载"));
  EXPECT_EQ(upgraderCalls(*m_guestFolders), "check\n");

  // The guest's game starts; its relay listens where the game joins by default and lists the
  // room's world in the game's LAN list under the room's caption.
  RoomForm* guestPage = guest->roomForm();
  click(guestPage, "toolButtonLaunchGame");
  ASSERT_TRUE(guestPage->isGameRunning());
  ASSERT_TRUE(waitForLine(*guest, QStringLiteral("系统: 房客联机映射已就绪。")))
      << guestPage->chatLines().join(QLatin1Char('\n')).toStdString();
  const QString announcedLine =
      QStringLiteral("系统: 已在本机游戏的局域网列表中公布房间世界, 也可直接连接 127.0.0.1:%1。")
          .arg(kGuestGamePort);
  ASSERT_TRUE(waitForLine(*guest, announcedLine))
      << guestPage->chatLines().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(guestPage->isAnnouncingWorld());
  ASSERT_TRUE(guestGame.waitFor("ready Bob")) << guestGame.log();
  // No address typed: the game joins the world it lists, at the address it heard it from.
  std::string listedAddress;
  const int listed = guestGame.waitForLanWorld("演示联机 - Vantorel", &listedAddress);
  ASSERT_GT(listed, 0) << guestGame.log();
  EXPECT_EQ(listedAddress, "127.0.0.1:" + std::to_string(kGuestGamePort));
  guestGame.send("join-lan " + std::to_string(listed) + "\n");
  ASSERT_TRUE(guestGame.waitFor("joined")) << guestGame.log();
  ASSERT_TRUE(hostGame.waitFor("player-joined Bob")) << hostGame.log();

  // Blocks and chat lines go both ways; the host's world decides and both games show it.
  guestGame.send("place 3 4\nsay 你好\n");
  hostGame.send("place 5 6\nsay 欢迎\n");
  for (const DemoGameDriver* game : {&hostGame, &guestGame}) {
    for (const char* event :
         {"placed 3 4 Bob", "placed 5 6 Alice", "said Bob: 你好", "said Alice: 欢迎"}) {
      EXPECT_TRUE(game->waitFor(event)) << event << "\n" << game->log();
    }
  }
  for (MainWindow* window : {host.get(), guest.get()}) {
    EXPECT_TRUE(waitFor([&] { return statesAre(*window, "create", "join"); }, kRoadWaitMs))
        << playerStatus(*window, 0).toStdString() << " " << playerStatus(*window, 1).toStdString();
  }

  // Room chat reaches the other player.
  say(*guest, QStringLiteral("准备好了"));
  EXPECT_TRUE(waitForLine(*host, QStringLiteral("Bob: 准备好了")));
  say(*host, QStringLiteral("开始吧"));
  EXPECT_TRUE(waitForLine(*guest, QStringLiteral("Alice: 开始吧")));

  // The host opens the world again on another port within one period of the page: the relay
  // follows, the guest's game is dropped with the old world and joins the new one.
  hostGame.send("close\nopen\n");
  const int secondPort = hostGame.waitForOpened(1);
  ASSERT_GT(secondPort, 0) << hostGame.log();
  ASSERT_NE(secondPort, firstPort);
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 局域网联机模式端口已更换。")));
  EXPECT_EQ(hostPage->hostForward().port(), secondPort);
  ASSERT_TRUE(guestGame.waitFor("left")) << guestGame.log();
  guestGame.send("join\n");
  ASSERT_TRUE(guestGame.waitFor("joined", 1)) << guestGame.log();
  guestGame.send("place 7 8\n");
  EXPECT_TRUE(hostGame.waitFor("placed 7 8 Bob")) << hostGame.log();
  EXPECT_TRUE(guestGame.waitFor("placed 7 8 Bob")) << guestGame.log();

  // The host closes the LAN world: the relay closes and both pages show the host's game alone.
  hostGame.send("close\n");
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 游戏已关闭局域网联机模式。等待开启……")));
  EXPECT_FALSE(hostPage->hostForward().isOpen());
  ASSERT_TRUE(guestGame.waitFor("left", 1)) << guestGame.log();
  for (MainWindow* window : {host.get(), guest.get()}) {
    EXPECT_TRUE(waitFor([&] { return statesAre(*window, "chose_map", "search_map"); }, kRoadWaitMs))
        << playerStatus(*window, 0).toStdString() << " " << playerStatus(*window, 1).toStdString();
  }
  EXPECT_EQ(linesOf(*host, QStringLiteral("系统: 游戏已开启局域网联机模式。")), 1);
  // With the host's world closed the guest's client no longer lists it; it said so once.
  EXPECT_TRUE(waitFor([&] { return !guestPage->isAnnouncingWorld(); }, kRoadWaitMs));
  EXPECT_EQ(linesOf(*guest, announcedLine), 1);

  // Both leave: the games end, the relays close and the room is gone.
  for (MainWindow* window : {guest.get(), host.get()}) {
    click(window->roomForm(), "toolButtonExitRoom");
    EXPECT_EQ(window->currentRoomId(), -1);
    EXPECT_FALSE(window->roomForm()->isGameRunning());
    EXPECT_FALSE(window->roomForm()->isGuestForwardOpen());
    EXPECT_FALSE(window->roomForm()->hostForward().isOpen());
    EXPECT_TRUE(window->hallForm()->isVisibleTo(window));
  }
  // The service hears of the leaving, and the relays close, on the clients' workers.
  webtask::Room gone;
  EXPECT_TRUE(
      uitest::waitFor([&] { return !host->client().apiClient().queryRoom(roomId, &gone); }));
  EXPECT_TRUE(uitest::waitFor([&] { return canListenOn(kGuestGamePort); }));
}

}  // namespace
