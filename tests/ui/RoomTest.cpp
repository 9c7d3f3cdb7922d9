// The room page against a real reference service, with the test game behind the launch template:
// the host's states and the chat-panel lines as the game opens, moves and closes its LAN world,
// a relayed connection through the tunnel into the host's game, leaving (both forwards closed),
// a room of twelve guests, a guest whose local port is taken, and two clients playing together
// (the guest's client set not to list the room's world in the game's LAN list).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "tests/ui/HallTestSupport.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/PlayerForm.h"
#include "ui/widgets/RoomBriefForm.h"
#include "webtask/api/ApiClient.h"
#include "webtask/forward/HostForward.h"
#include "webtask/game/McLauncher.h"
#include "webtask/service/ForwardClient.h"
#include "webtask/task/ForwardTaskManager.h"

namespace {

using gt::core::String;
using halltest::loggedInWindow;
using uitest::waitFor;

const char* const kHost = "alice";
const char* const kHostPassword = "secret-alice";
const char* const kGuest = "bob";
const char* const kGuestPassword = "secret-bob";
// Forwards, the tunnel and the game take a few periods of the page.
const int kSyncWaitMs = 20000;

class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kHost, kHostPassword, "Alice"));
    ASSERT_TRUE(m_service.addUser(kGuest, kGuestPassword, "Bob"));
    m_hostFolders = std::make_unique<uitest::ClientFolders>(m_service);
    m_guestFolders = std::make_unique<uitest::ClientFolders>(m_service);
    halltest::prepareVersions(*m_hostFolders);
    halltest::prepareVersions(*m_guestFolders);
  }

  template <typename T>
  static T* child(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QString label(QWidget* parent, const char* name) {
    return child<QLabel>(parent, name)->text();
  }

  static QString playerStatus(MainWindow& window, int form) {
    return child<QLabel>(window.roomForm()->playerForm(form), "labelStatus")
        ->property("playerStatus")
        .toString();
  }

  static int linesOf(MainWindow& window, const QString& line) {
    return static_cast<int>(window.roomForm()->chatLines().count(line));
  }

  // Whether the hall's shown page has a row of the room.
  static bool hallLists(MainWindow& window, long long roomId) {
    for (int i = 0; i < HallForm::ROOMS_PER_PAGE; ++i) {
      RoomBriefForm* row = window.hallForm()->roomBriefForm(i);
      if (row->isVisibleTo(window.hallForm()) && row->roomBrief().id == roomId) return true;
    }
    return false;
  }

  static bool waitForLine(MainWindow& window, const QString& line) {
    return waitFor([&] { return linesOf(window, line) > 0; }, kSyncWaitMs);
  }

  // A room created by the window's user on the service's own line, made current.
  static long long createRoom(MainWindow& window, const char16_t* password = u"") {
    long long roomId = -1;
    EXPECT_TRUE(window.client().apiClient().createRoom(1, u"一起玩", password, 1, false, &roomId));
    window.setCurrentRoomId(roomId);
    EXPECT_TRUE(halltest::settle(&window));
    return roomId;
  }

  static void launch(MainWindow& window) {
    QTest::mouseClick(child<QToolButton>(window.roomForm(), "toolButtonLaunchGame"),
                      Qt::LeftButton);
    // The waiting panel stays up for the start; then the window is minimized or the failure
    // told.
    EXPECT_TRUE(halltest::settle(&window));
  }

  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_hostFolders;
  std::unique_ptr<uitest::ClientFolders> m_guestFolders;
  uitest::ModalAnswerer m_answerer;
};

TEST_F(RoomTest, HostFollowsTheLanWorldAndLeavingClosesTheForward) {
  auto window = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  const long long roomId = createRoom(*window);
  ASSERT_GE(roomId, 0);
  RoomForm* page = window->roomForm();
  EXPECT_TRUE(page->isVisibleTo(window.get()));
  EXPECT_EQ(label(page, "labelCaption"), QStringLiteral("房间: 一起玩"));
  EXPECT_EQ(label(page, "labelTunnelServer"), QStringLiteral("线路: 本机线路"));
  EXPECT_EQ(label(page, "labelGamePacakge"), QStringLiteral("版本:1.6.4 纯净版"));
  EXPECT_EQ(label(child<QWidget>(page, "widgetPlayerMe"), "labelNick"), QStringLiteral("Alice"));
  EXPECT_TRUE(page->playerForm(0)->isVisibleTo(page));
  EXPECT_FALSE(page->playerForm(1)->isVisibleTo(page));
  EXPECT_EQ(playerStatus(*window, 0), QStringLiteral("ready"));

  // The game runs without a LAN world: state 1, "chose_map" for a host.
  launch(*window);
  ASSERT_TRUE(page->isGameRunning());
  EXPECT_TRUE(window->isMinimized());
  ASSERT_TRUE(waitFor([&] { return playerStatus(*window, 0) == QStringLiteral("chose_map"); },
                      kSyncWaitMs));
  EXPECT_FALSE(child<QToolButton>(page, "toolButtonLaunchGame")->isEnabled());
  EXPECT_FALSE(page->hostForward().isOpen());
  halltest::TestGame game(*m_hostFolders, halltest::kVersionNames[0]);
  const int firstPort = game.command("open");
  ASSERT_GT(firstPort, 0);
  ASSERT_TRUE(waitForLine(*window, QStringLiteral("系统: 游戏已开启局域网联机模式。")));
  EXPECT_EQ(page->hostForward().port(), firstPort);
  ASSERT_TRUE(
      waitFor([&] { return playerStatus(*window, 0) == QStringLiteral("create"); }, kSyncWaitMs));
  // A player reaching the room's public port plays in the host's game through the tunnel.
  const webtask::Room room = page->room();
  ASSERT_TRUE(waitFor(
      [&] {
        return halltest::echoThrough(toQString(room.tunnel_domain).toStdString(),
                                     room.tunnel_bind_port, "hello") == "hello";
      },
      kSyncWaitMs));
  // The delay shows once the tunnel task has measured one.
  EXPECT_EQ(label(page, "labelPing"), page->room().ping < 0
                                          ? QStringLiteral("延迟: 正在连接")
                                          : QStringLiteral("延迟: %1").arg(page->room().ping));

  const int secondPort = game.command("open");
  ASSERT_GT(secondPort, 0);
  ASSERT_NE(secondPort, firstPort);
  ASSERT_TRUE(waitForLine(*window, QStringLiteral("系统: 局域网联机模式端口已更换。")));
  EXPECT_EQ(page->hostForward().port(), secondPort);

  ASSERT_EQ(game.command("close"), -1);
  ASSERT_TRUE(waitForLine(*window, QStringLiteral("系统: 游戏已关闭局域网联机模式。等待开启……")));
  EXPECT_FALSE(page->hostForward().isOpen());
  EXPECT_EQ(linesOf(*window, QStringLiteral("系统: 游戏已开启局域网联机模式。")), 1);

  // Leaving ends the game and the room; no task keeps binding the old room's key.
  QTest::mouseClick(child<QToolButton>(page, "toolButtonExitRoom"), Qt::LeftButton);
  EXPECT_FALSE(page->isGameRunning());
  EXPECT_EQ(window->currentRoomId(), -1);
  EXPECT_TRUE(window->hallForm()->isVisibleTo(window.get()));
  EXPECT_FALSE(page->hostForward().isOpen());
  EXPECT_TRUE(page->hostForward().client()->manager()->tasks().isEmpty());
  webtask::Room gone;
  EXPECT_TRUE(waitFor([&] { return !window->client().apiClient().queryRoom(roomId, &gone); }));
}

TEST_F(RoomTest, TwelveGuestsShowTheHostAndTheFirstNine) {
  auto window = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  long long roomId = -1;
  ASSERT_TRUE(window->client().apiClient().createRoom(1, u"满员", u"", 1, false, &roomId));
  // Join cards let guests in beyond the room's five places.
  webtask::ApiClient guest(gt::net::URL(fromQString(m_service.apiUrl())));
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "guest" + std::to_string(i);
    ASSERT_TRUE(m_service.addUser(name, "password-" + name, "客人" + std::to_string(i)));
    ASSERT_EQ(m_service.command({"give", name, "--card", "room_join_card=1"}), 0);
    ASSERT_TRUE(guest.login(String::fromUtf8(name), String::fromUtf8("password-" + name), nullptr,
                            nullptr));
    ASSERT_TRUE(guest.joinRoom(roomId, u"", i > 4)) << guest.errorMessage().toUtf8().data();
  }
  window->setCurrentRoomId(roomId);
  EXPECT_TRUE(halltest::settle(window.get()));
  RoomForm* page = window->roomForm();
  ASSERT_EQ(page->room().guests.count(), 12);
  for (int i = 0; i < RoomForm::PLAYER_FORMS; ++i)
    EXPECT_TRUE(page->playerForm(i)->isVisibleTo(page)) << i;
  EXPECT_EQ(label(page->playerForm(0), "labelNick"), QStringLiteral("Alice"));
  EXPECT_TRUE(child<QWidget>(page->playerForm(0), "widgetHost")->isVisibleTo(page));
  EXPECT_FALSE(child<QWidget>(page->playerForm(1), "widgetHost")->isVisibleTo(page));
  EXPECT_EQ(label(page->playerForm(9), "labelNick"), toQString(page->room().guests[8].nick));
  EXPECT_EQ(playerStatus(*window, 9), QStringLiteral("ready"));
}

TEST_F(RoomTest, ATakenGuestPortIsReportedOnceUntilTheGameStartsAgain) {
  auto host = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  long long roomId = -1;
  ASSERT_TRUE(host->client().apiClient().createRoom(1, u"占用", u"", 1, false, &roomId));
  host->setCurrentRoomId(roomId);
  EXPECT_TRUE(halltest::settle(host.get()));
  auto window = loggedInWindow(m_answerer, *m_guestFolders, kGuest, kGuestPassword);
  ASSERT_TRUE(window->client().apiClient().joinRoom(roomId, u"", false));
  window->setCurrentRoomId(roomId);
  EXPECT_TRUE(halltest::settle(window.get()));
  RoomForm* page = window->roomForm();
  auto taken = std::make_unique<halltest::Listener>();
  page->setGuestListenAddress(
      gt::net::SocketAddress(gt::net::IpAddress::resolve(u"127.0.0.1"), taken->port()));
  const QString failure =
      QStringLiteral("错误: 房客联机映射启动失败, 可能端口(127.0.0.1:%1)已被占用")
          .arg(taken->port());
  // No game, no guest forward.
  uitest::spin(1000);
  EXPECT_FALSE(page->isGuestForwardOpen());

  launch(*window);
  ASSERT_TRUE(waitForLine(*window, failure));
  uitest::spin(2000);  // several syncs
  EXPECT_EQ(linesOf(*window, failure), 1);
  EXPECT_FALSE(page->isGuestForwardOpen());
  ASSERT_TRUE(waitFor([&] { return playerStatus(*window, 1) == QStringLiteral("search_map"); },
                      kSyncWaitMs));

  // The game ends; with the port free, its next start opens the forward.
  page->launcher()->stop();
  taken.reset();
  ASSERT_TRUE(
      waitFor([&] { return playerStatus(*window, 1) == QStringLiteral("ready"); }, kSyncWaitMs));
  launch(*window);
  ASSERT_TRUE(waitForLine(*window, QStringLiteral("系统: 房客联机映射已就绪。")));
  EXPECT_TRUE(page->isGuestForwardOpen());
  EXPECT_EQ(linesOf(*window, failure), 1);
  // The host's world is not open: there is nothing to list in the game's LAN list.
  EXPECT_FALSE(page->isAnnouncingWorld());
  // The host's page shows the guest's state.
  ASSERT_TRUE(
      waitFor([&] { return playerStatus(*host, 1) == QStringLiteral("search_map"); }, kSyncWaitMs));

  QTest::mouseClick(child<QToolButton>(page, "toolButtonExitRoom"), Qt::LeftButton);
  EXPECT_FALSE(page->isGuestForwardOpen());
  EXPECT_FALSE(page->isGameRunning());
}

TEST_F(RoomTest, TwoClientsPlayTogetherThroughTheTunnel) {
  m_guestFolders->setConfig("lan_world.announce", "false");
  auto host = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  auto guest = loggedInWindow(m_answerer, *m_guestFolders, kGuest, kGuestPassword);
  const int guestPort = e2e::freeTcpPort();
  guest->roomForm()->setGuestListenAddress(
      gt::net::SocketAddress(gt::net::IpAddress::resolve(u"127.0.0.1"), guestPort));

  // The host creates a locked room on the line chosen by delay, starts the game and opens the
  // world to the LAN.
  m_answerer.act([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditCaption"))
        ->setText(QStringLiteral("联机"));
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxUsePwd"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))->setText(QStringLiteral("4321"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  QTest::mouseClick(child<QToolButton>(host->hallForm(), "toolButtonCreateRoom"), Qt::LeftButton);
  const long long roomId = host->currentRoomId();
  ASSERT_GE(roomId, 0);
  // The room page has read the room (its game version) before the game is started.
  ASSERT_TRUE(halltest::settle(host.get()));
  launch(*host);
  ASSERT_TRUE(host->roomForm()->isGameRunning());
  halltest::TestGame hostGame(*m_hostFolders, halltest::kVersionNames[0]);
  ASSERT_GT(hostGame.command("open"), 0);
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 游戏已开启局域网联机模式。")));

  // The guest finds the room in the hall and joins with the password.
  QTest::mouseClick(child<QToolButton>(guest->hallForm(), "toolButtonRefreshAll"), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(guest.get()));
  RoomBriefForm* row = guest->hallForm()->roomBriefForm(0);
  ASSERT_EQ(row->roomBrief().id, roomId);
  EXPECT_TRUE(child<QToolButton>(row, "toolButtonJoin")->property("needPassword").toBool());
  m_answerer.act([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))->setText(QStringLiteral("4321"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  QTest::mouseClick(child<QToolButton>(row, "toolButtonJoin"), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(guest.get()));
  ASSERT_EQ(guest->currentRoomId(), roomId);
  launch(*guest);
  ASSERT_TRUE(waitForLine(*guest, QStringLiteral("系统: 房客联机映射已就绪。")));

  // The guest's game joins 127.0.0.1 and plays in the host's world: guest relay, tunnel server,
  // host relay and back.
  {
    halltest::GameConnection game("127.0.0.1", guestPort);
    EXPECT_EQ(game.exchange("place 3 4 red"), "place 3 4 red");
    for (MainWindow* window : {host.get(), guest.get()}) {
      ASSERT_TRUE(waitFor(
          [&] {
            return playerStatus(*window, 0) == QStringLiteral("create") &&
                   playerStatus(*window, 1) == QStringLiteral("join");
          },
          kSyncWaitMs))
          << playerStatus(*window, 0).toStdString() << " "
          << playerStatus(*window, 1).toStdString();
    }
    EXPECT_EQ(game.exchange("say 你好"), "say 你好");
  }
  // Set off: the world is open, yet not listed in the game's LAN list.
  EXPECT_FALSE(guest->roomForm()->isAnnouncingWorld());
  for (const QString& line : guest->roomForm()->chatLines())
    EXPECT_FALSE(line.contains(QStringLiteral("局域网列表"))) << line.toStdString();

  // Room chat reaches the other player.
  QWidget* chat = child<QWidget>(guest->roomForm(), "widgetChatInput");
  uitest::typeText(child<QLineEdit>(chat, "editContent"), QStringLiteral("准备好了"));
  QTest::mouseClick(child<QPushButton>(chat, "btnSend"), Qt::LeftButton);
  EXPECT_TRUE(waitForLine(*host, QStringLiteral("Bob: 准备好了")));
  // Markup in a message is shown as typed.
  uitest::typeText(child<QLineEdit>(chat, "editContent"), QStringLiteral("<b>&amp;</b>"));
  QTest::mouseClick(child<QPushButton>(chat, "btnSend"), Qt::LeftButton);
  EXPECT_TRUE(waitForLine(*host, QStringLiteral("Bob: <b>&amp;</b>")));

  // The host reopens the world on another port; the guest's game joins again.
  ASSERT_GT(hostGame.command("open"), 0);
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 局域网联机模式端口已更换。")));
  EXPECT_EQ(halltest::echoThrough("127.0.0.1", guestPort, "again"), "again");

  ASSERT_EQ(hostGame.command("close"), -1);
  ASSERT_TRUE(waitForLine(*host, QStringLiteral("系统: 游戏已关闭局域网联机模式。等待开启……")));

  for (MainWindow* window : {guest.get(), host.get()}) {
    QTest::mouseClick(child<QToolButton>(window->roomForm(), "toolButtonExitRoom"), Qt::LeftButton);
    EXPECT_EQ(window->currentRoomId(), -1);
    EXPECT_FALSE(window->roomForm()->isGameRunning());
    EXPECT_FALSE(window->roomForm()->isGuestForwardOpen());
    EXPECT_FALSE(window->roomForm()->hostForward().isOpen());
  }
}

TEST_F(RoomTest, LaunchFailuresAreExplained) {
  auto window = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  const std::string folder =
      m_hostFolders->appDir() + "/.minecraft/versions/" + halltest::kVersionNames[0];
  createRoom(*window);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* caption;
    QString text;
  };
  const Case cases[] = {
      {"no template", [&] { std::filesystem::remove(folder + "/launcher.template"); }, "错误",
       QStringLiteral("游戏无法运行！")},
      {"a game that ends at once",
       [&] { halltest::writeFile(folder + "/launcher.template", "/bin/true\r\n"); }, "错误",
       QStringLiteral("游戏启动后又停止了，请检查内存是否足够！")},
      {"not installed", [&] { std::filesystem::remove_all(folder); }, "提示",
       QStringLiteral("游戏版本未安装: 1.6.4-纯净版")},
      {"not downloaded", [&] { std::filesystem::remove(folder + ".zip"); }, "提示",
       QStringLiteral("游戏版本未下载: 1.6.4-纯净版")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const size_t before = m_answerer.seen.size();
    m_answerer.click(QStringLiteral("btn_2"));
    launch(*window);
    ASSERT_EQ(m_answerer.seen.size(), before + 1);
    EXPECT_EQ(m_answerer.seen.back().caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(m_answerer.seen.back().text, c.text);
    EXPECT_FALSE(window->roomForm()->isGameRunning());
  }
}

TEST_F(RoomTest, ARoomThatIsGoneIsLeftWithTheServicesWord) {
  auto host = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  auto guest = loggedInWindow(m_answerer, *m_guestFolders, kGuest, kGuestPassword);
  long long roomId = -1;
  ASSERT_TRUE(host->client().apiClient().createRoom(1, u"短暂", u"", 1, false, &roomId));
  guest->hallForm()->reload();
  ASSERT_TRUE(halltest::settle(guest.get()));
  ASSERT_TRUE(hallLists(*guest, roomId));
  ASSERT_TRUE(guest->client().apiClient().joinRoom(roomId, u"", false));
  guest->setCurrentRoomId(roomId);
  EXPECT_TRUE(halltest::settle(guest.get()));
  ASSERT_EQ(guest->roomForm()->room().guests.count(), 1);
  // The host's leaving closes the room; the guest's next refresh finds it gone.
  m_answerer.click(QStringLiteral("btn_2"));
  ASSERT_TRUE(host->client().apiClient().removeRoom(roomId));
  ASSERT_TRUE(waitFor([&] { return guest->currentRoomId() < 0; }, kSyncWaitMs));
  ASSERT_TRUE(waitFor([&] { return m_answerer.pending() == 0; }));
  EXPECT_EQ(m_answerer.seen.back().caption, QStringLiteral("退出房间"));
  EXPECT_FALSE(m_answerer.seen.back().text.isEmpty());
  EXPECT_TRUE(guest->hallForm()->isVisibleTo(guest.get()));
  // The hall the guest comes back to no longer offers the room (read again on the way back).
  EXPECT_TRUE(waitFor([&] { return !hallLists(*guest, roomId); }));
}

TEST_F(RoomTest, ClosingWhileTheGameRunsAsksFirst) {
  auto window = loggedInWindow(m_answerer, *m_hostFolders, kHost, kHostPassword);
  createRoom(*window);
  launch(*window);
  ASSERT_TRUE(window->roomForm()->isGameRunning());
  m_answerer.click(QStringLiteral("btn_2"));
  EXPECT_FALSE(window->close());
  ASSERT_EQ(m_answerer.seen.back().caption, QStringLiteral("退出"));
  EXPECT_TRUE(window->roomForm()->isGameRunning());
  m_answerer.click(QStringLiteral("btn_1"));
  EXPECT_TRUE(window->close());
  // The game ends with the page.
  window.reset();
}

}  // namespace
