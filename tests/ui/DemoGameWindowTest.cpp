// The demo game's window, two of them in one process on the offscreen platform: the host opens
// its world to the LAN with the button, the other player types the address and joins, a click on
// the host's grid shows the block in both windows, and a chat line typed by the joined player
// reaches the host; the join box lists the worlds heard on the LAN (a guest relay's room world
// among them) and a click joins one. Also renders the windows into build/screenshots
// (scripts/screenshots).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <functional>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoGameWindow.h"
#include "demo-game/DemoGridWidget.h"
#include "demo-game/DemoWorld.h"
#include "demo-game/LanWorldListener.h"
#include "net/socket/IpAddress.h"
#include "webtask/forward/guest/GuestForward.h"

namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void screenshot(QWidget* widget, const QString& name) {
  const char* build = std::getenv("VANTOREL_BUILD_DIR");
  const QString dir =
      QString::fromLocal8Bit(build ? build : "build") + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  const QString suffix = qApp->devicePixelRatio() > 1.0 ? QStringLiteral("@2x") : QString();
  widget->grab().save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
}

bool chatHas(QListWidget* list, const QString& line) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == line) return true;
  }
  return false;
}

// The centre of a cell in the grid widget's coordinates.
QPoint cellCentre(DemoGridWidget* grid, int x, int y) {
  for (int px = 0; px < grid->width(); ++px) {
    for (int py = 0; py < grid->height(); ++py) {
      int cx = -1;
      int cy = -1;
      if (grid->cellAt(QPoint(px, py), &cx, &cy) && cx == x && cy == y) {
        int ex = 0;
        int ey = 0;
        int w = 0;
        while (grid->cellAt(QPoint(px + w, py), &ex, &ey) && ex == x) ++w;
        return QPoint(px + w / 2, py + w / 2);
      }
    }
  }
  return QPoint(-1, -1);
}

TEST(DemoGameWindow, HostOpensGuestJoinsBlocksAndChatReachBoth) {
  DemoGameWindow host(QStringLiteral("Alice"));
  DemoGameWindow guest(QStringLiteral("Bob"));
  host.show();
  guest.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(host.openLanButton()->text(), QStringLiteral("对局域网开放"));
  EXPECT_EQ(guest.joinButton()->text(), QStringLiteral("加入"));
  EXPECT_EQ(guest.addressEdit()->text(), QStringLiteral("127.0.0.1:25501"));

  QTest::mouseClick(host.openLanButton(), Qt::LeftButton);
  const int port = host.game()->lanPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(host.statusLabel()->text(), QStringLiteral("局域网端口: %1").arg(port));
  EXPECT_EQ(host.openLanButton()->text(), QStringLiteral("关闭局域网世界"));

  guest.addressEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(port));
  QTest::mouseClick(guest.joinButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return guest.game()->mode() == DemoGame::Mode::Joined; }));
  EXPECT_EQ(guest.joinButton()->text(), QStringLiteral("离开"));
  EXPECT_FALSE(guest.openLanButton()->isEnabled());

  const QPoint centre = cellCentre(host.grid(), 4, 2);
  ASSERT_GE(centre.x(), 0);
  QTest::mouseClick(host.grid(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(host.game()->world().at(4, 2).nick, QStringLiteral("Alice"));
  ASSERT_TRUE(waitFor([&] { return guest.game()->world().at(4, 2).colour == 0; }));
  QTest::mouseClick(guest.grid(), Qt::LeftButton, Qt::NoModifier, cellCentre(guest.grid(), 5, 2));
  ASSERT_TRUE(waitFor([&] { return host.game()->world().at(5, 2).nick == QStringLiteral("Bob"); }));
  EXPECT_GT(host.game()->world().at(5, 2).colour, 0);

  guest.chatEdit()->setText(QStringLiteral("你好"));
  QTest::keyClick(guest.chatEdit(), Qt::Key_Return);
  EXPECT_TRUE(guest.chatEdit()->text().isEmpty());
  EXPECT_TRUE(waitFor([&] { return chatHas(host.chatList(), QStringLiteral("<Bob> 你好")); }));
  EXPECT_TRUE(waitFor([&] { return chatHas(guest.chatList(), QStringLiteral("<Bob> 你好")); }));
  EXPECT_TRUE(chatHas(host.chatList(), QStringLiteral("系统: Bob 加入了游戏")));
  screenshot(&host, QStringLiteral("demo_game_host"));
  screenshot(&guest, QStringLiteral("demo_game_guest"));

  QTest::mouseClick(host.openLanButton(), Qt::LeftButton);
  EXPECT_EQ(host.game()->lanPort(), -1);
  EXPECT_TRUE(waitFor([&] { return guest.game()->mode() == DemoGame::Mode::Solo; }));
  EXPECT_EQ(guest.joinButton()->text(), QStringLiteral("加入"));
  // Back in its own world, which it never changed.
  EXPECT_EQ(guest.game()->world().at(5, 2).colour, -1);
  // The windows go away while the host's world is open and a player is in it.
  QTest::mouseClick(host.openLanButton(), Qt::LeftButton);
  guest.addressEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(host.game()->lanPort()));
  QTest::mouseClick(guest.joinButton(), Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return guest.game()->mode() == DemoGame::Mode::Joined; }));
}

int rowOf(QListWidget* list, const QString& address) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->data(Qt::UserRole).toString() == address) return i;
  }
  return -1;
}

TEST(DemoGameWindow, JoinBoxListsTheWorldsHeardOnTheLanAndAClickJoins) {
  DemoGameWindow host(QStringLiteral("Alice"));
  DemoGameWindow guest(QStringLiteral("Bob"));
  host.show();
  guest.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&guest));
  ASSERT_TRUE(guest.game()->lanWorlds()->isListening());
  ASSERT_EQ(guest.lanList()->count(), 1);
  EXPECT_EQ(guest.lanList()->item(0)->text(), QStringLiteral("正在搜索局域网世界……"));
  EXPECT_EQ(guest.lanList()->item(0)->flags(), Qt::NoItemFlags);

  // A guest relay of a room announces the room's world beside the host's own LAN world.
  webtask::GuestForward relay;
  ASSERT_TRUE(
      relay.open(gt::net::SocketAddress(gt::net::IpAddress(gt::core::String(u"127.0.0.1")), 0),
                 u"127.0.0.1:1"));
  ASSERT_TRUE(relay.announce(u"周末生存"));
  const QString relayAddress = QStringLiteral("127.0.0.1:%1").arg(relay.localAddress().port());
  QTest::mouseClick(host.openLanButton(), Qt::LeftButton);
  const QString hostAddress = QStringLiteral("127.0.0.1:%1").arg(host.game()->lanPort());
  ASSERT_TRUE(waitFor([&] {
    return rowOf(guest.lanList(), hostAddress) >= 0 && rowOf(guest.lanList(), relayAddress) >= 0;
  }));
  EXPECT_EQ(guest.lanList()->item(rowOf(guest.lanList(), relayAddress))->text(),
            QStringLiteral("周末生存 - Vantorel  ") + relayAddress);
  EXPECT_EQ(guest.lanList()->item(rowOf(guest.lanList(), hostAddress))->text(),
            QStringLiteral("Alice - 演示世界  ") + hostAddress);
  screenshot(&guest, QStringLiteral("demo_game_lan_worlds"));

  QListWidget* list = guest.lanList();
  const QRect row = list->visualItemRect(list->item(rowOf(list, hostAddress)));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  ASSERT_TRUE(waitFor([&] { return guest.game()->mode() == DemoGame::Mode::Joined; }));
  EXPECT_EQ(guest.addressEdit()->text(), hostAddress);
  EXPECT_TRUE(
      waitFor([&] { return chatHas(host.chatList(), QStringLiteral("系统: Bob 加入了游戏")); }));

  // The relay stops: its world leaves the list after a few silent seconds; the host's stays.
  relay.close();
  EXPECT_TRUE(waitFor([&] { return rowOf(guest.lanList(), relayAddress) < 0; }, 9000));
  EXPECT_GE(rowOf(guest.lanList(), hostAddress), 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
