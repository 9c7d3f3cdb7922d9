// Renders the hall and the room page, filled from a real service, and the hall's dialogs into
// $VANTOREL_BUILD_DIR/screenshots for reviewing the look (scripts/screenshots runs it at both
// scales). The checks only make sure each picture shows what it claims to.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "tests/ui/HallTestSupport.h"
#include "ui/dialogs/CreateRoomDialog.h"
#include "ui/dialogs/PasswordInputDialog.h"
#include "ui/dialogs/TunnelServerDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/PlayerForm.h"
#include "webtask/api/ApiClient.h"

namespace {

using gt::core::String;

// Shows a window without a modal run of its own, waits until it has been painted, grabs it.
void shoot(QWidget* window, const QString& name) {
  EXPECT_TRUE(uitest::showAndScreenshot(window, name)) << name.toStdString();
}

TEST(HallScreenshotsTest, HallRoomAndDialogs) {
  uitest::Service service;
  ASSERT_TRUE(service.start()) << service.output();
  ASSERT_TRUE(service.addUser("demo", "demo123", "演示玩家"));
  ASSERT_EQ(service.command({"bot-rooms", "--count", "17"}), 0);
  uitest::ClientFolders folders(service);
  halltest::prepareVersions(folders);
  uitest::ModalAnswerer answerer;
  auto window = halltest::loggedInWindow(answerer, folders, "demo", "demo123");

  // The full first page: every row state (ready, playing, locked, full, big).
  ASSERT_EQ(window->hallForm()->findChild<QLabel*>(QStringLiteral("labelPage"))->text(),
            QStringLiteral("1/2"));
  shoot(window.get(), QStringLiteral("Hall"));

  {
    CreateRoomDialog dialog(&window->session(), &window->flows(), window.get());
    dialog.findChild<QLineEdit*>(QStringLiteral("lineEditCaption"))
        ->setText(QStringLiteral("周末空岛生存"));
    dialog.findChild<QComboBox*>(QStringLiteral("comboBoxCapacity"))->setCurrentIndex(1);
    dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxUsePwd"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))->setText(QStringLiteral("123456"));
    shoot(&dialog, QStringLiteral("CreateRoomDialog"));
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("labelCapacityTip"))->isVisible());
  }
  {
    PasswordInputDialog dialog(window.get());
    dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPwd"))->setText(QStringLiteral("123"));
    shoot(&dialog, QStringLiteral("PasswordInputDialog"));
  }
  {
    // The service's lines: two that answer, one that does not resolve, one on a closed port.
    TunnelServerDialog dialog(window->hallForm()->tunnelServers(), window.get());
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tabTunnelServer"));
    ASSERT_EQ(table->rowCount(), 4);
    shoot(&dialog, QStringLiteral("TunnelServerDialog"));
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("解析失败"));
  }

  // A room with its host playing and three guests in different states, and a few chat lines.
  long long roomId = -1;
  ASSERT_TRUE(window->client().apiClient().createRoom(1, u"周末空岛生存", u"", 1, false, &roomId));
  webtask::ApiClient guest(gt::net::URL(fromQString(service.apiUrl())));
  const char* const nicks[] = {"史蒂夫", "艾利克斯", "苦力怕"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "player" + std::to_string(i);
    ASSERT_TRUE(service.addUser(name, "password-" + name, nicks[i]));
    ASSERT_TRUE(guest.login(String::fromUtf8(name), String::fromUtf8("password-" + name), nullptr,
                            nullptr));
    ASSERT_TRUE(guest.joinRoom(roomId, u"", false));
    ASSERT_TRUE(guest.updateRoom(roomId, 2 - i, -1));
  }
  window->setCurrentRoomId(roomId);
  EXPECT_TRUE(halltest::settle(window.get()));
  RoomForm* page = window->roomForm();
  // The host plays too: its game runs and has opened the world to the LAN.
  QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("toolButtonLaunchGame")),
                    Qt::LeftButton);
  ASSERT_TRUE(uitest::waitFor([&] { return page->isGameRunning(); }, 20000));
  halltest::TestGame game(folders, halltest::kVersionNames[0]);
  ASSERT_GT(game.command("open"), 0);
  ASSERT_TRUE(uitest::waitFor(
      [&] {
        return page->playerForm(0)
                   ->findChild<QLabel*>(QStringLiteral("labelStatus"))
                   ->property("playerStatus")
                   .toString() == QStringLiteral("create");
      },
      20000));
  window->showNormal();
  page->appendChatLine(QStringLiteral("史蒂夫: 我进来了，出生点在哪？"));
  page->appendChatLine(QStringLiteral("演示玩家: 往东走，小岛上有箱子"));
  ASSERT_TRUE(page->playerForm(3)->isVisibleTo(page));
  EXPECT_EQ(page->playerForm(1)
                ->findChild<QLabel*>(QStringLiteral("labelStatus"))
                ->property("playerStatus")
                .toString(),
            QStringLiteral("join"));
  shoot(window.get(), QStringLiteral("Room"));
}

}  // namespace
