// The hall against a real reference service: the pages of the room list and their buttons, the
// rows' states, joining a full or locked room, creating a room with and without the cards and
// lines it needs, and the line dialog's delay table.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "tests/ui/HallTestSupport.h"
#include "ui/dialogs/TunnelServerDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/RoomBriefForm.h"
#include "webtask/api/Room.h"

namespace {

using halltest::loggedInWindow;
using uitest::waitFor;

const char* const kUser = "alice";
const char* const kPassword = "secret-alice";

class HallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kUser, kPassword, "Alice"));
    m_folders = std::make_unique<uitest::ClientFolders>(m_service);
    halltest::prepareVersions(*m_folders);
  }

  std::unique_ptr<MainWindow> login() {
    return loggedInWindow(m_answerer, *m_folders, kUser, kPassword);
  }

  template <typename T>
  static T* child(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QString pageLabel(MainWindow& window) {
    return child<QLabel>(window.hallForm(), "labelPage")->text();
  }

  static int visibleRows(MainWindow& window) {
    int rows = 0;
    for (int i = 0; i < HallForm::ROOMS_PER_PAGE; ++i)
      rows += window.hallForm()->roomBriefForm(i)->isVisibleTo(window.hallForm()) ? 1 : 0;
    return rows;
  }

  // Clicks and waits for what the click asked of the service.
  static void click(QWidget* parent, const char* name) {
    QTest::mouseClick(child<QAbstractButton>(parent, name), Qt::LeftButton);
    EXPECT_TRUE(halltest::settle(parent));
  }

  void botRooms(int count) {
    ASSERT_EQ(m_service.command({"bot-rooms", "--count", std::to_string(count)}), 0);
  }

  // Sets the user's cards of kind to count.
  void setCards(MainWindow& window, const char* kind, int count) {
    ASSERT_TRUE(windowtest::refreshAccount(window));
    const webtask::User& user = window.currentUser();
    const int now =
        std::string(kind) == "room_join_card" ? user.room_join_card : user.room_capacity_card;
    if (now != count) {
      ASSERT_EQ(m_service.command({"give", kUser, "--card",
                                   std::string(kind) + "=" + std::to_string(count - now)}),
                0);
    }
    ASSERT_TRUE(windowtest::refreshAccount(window));
  }

  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  uitest::ModalAnswerer m_answerer;
  uitest::UrlRecorder m_browser;
};

TEST_F(HallTest, PagesFollowTheTotalAndThePageButtonsStayWithinThem) {
  auto window = login();
  struct Case {
    int rooms;
    const char* page;
    int rows;
  };
  for (const Case& c : {Case{0, "1/1", 0}, Case{16, "1/1", 16}, Case{17, "1/2", 16}}) {
    SCOPED_TRACE(c.rooms);
    botRooms(c.rooms);
    click(window->hallForm(), "toolButtonRefreshAll");
    EXPECT_EQ(pageLabel(*window), QString::fromLatin1(c.page));
    EXPECT_EQ(visibleRows(*window), c.rows);
  }
  // Left on the first page and right on the last one reload the same page.
  click(window->hallForm(), "btnPageLeft");
  EXPECT_EQ(pageLabel(*window), QStringLiteral("1/2"));
  EXPECT_EQ(visibleRows(*window), 16);
  click(window->hallForm(), "btnPageRight");
  EXPECT_EQ(pageLabel(*window), QStringLiteral("2/2"));
  EXPECT_EQ(visibleRows(*window), 1);
  click(window->hallForm(), "btnPageRight");
  EXPECT_EQ(pageLabel(*window), QStringLiteral("2/2"));
  EXPECT_EQ(visibleRows(*window), 1);
  // A search goes back to page 1 with "all" in both filters; picking a filter clears the text.
  auto* versions = child<QComboBox>(window->hallForm(), "comboBoxGameVersion");
  // "all", then every version the service offers.
  ASSERT_GE(versions->count(), 3);
  EXPECT_EQ(versions->itemText(0), QStringLiteral("所有版本"));
  EXPECT_EQ(versions->itemText(1), QStringLiteral("1.6.4 纯净版"));
  const int offered = versions->count() - 1;
  auto* lines = child<QComboBox>(window->hallForm(), "comboBoxNetwork");
  // The line under maintenance is not offered.
  EXPECT_EQ(lines->count(), 5);
  EXPECT_EQ(lines->findText(QStringLiteral("维护中的线路")), -1);
  versions->setCurrentIndex(1);
  emit versions->activated(1);
  ASSERT_TRUE(halltest::settle(versions));
  EXPECT_EQ(pageLabel(*window), QStringLiteral("1/1"));
  // The 17 bot rooms go round the offered versions; the first version has every n-th.
  EXPECT_EQ(visibleRows(*window), (17 + offered - 1) / offered);
  uitest::typeText(child<QLineEdit>(window->hallForm(), "lineEditKeywords"), QStringLiteral("zzz"));
  click(window->hallForm(), "toolButtonSearchRoomBriefs");
  EXPECT_EQ(versions->currentIndex(), 0);
  EXPECT_EQ(visibleRows(*window), 0);
  EXPECT_TRUE(m_answerer.seen.size() == 1u) << "only the login dialog";
}

TEST_F(HallTest, RowsShowStateVersionPlayersDelayAndLock) {
  // A version the running service does not offer: operator commands read the catalogue anew.
  ASSERT_TRUE(halltest::editCatalogue(m_service.dataDir(), [](QJsonObject& catalogue) {
    QJsonArray versions = catalogue.value(QStringLiteral("game_versions")).toArray();
    QJsonObject extra = versions.at(0).toObject();
    extra[QStringLiteral("id")] = 4;
    extra[QStringLiteral("number")] = QStringLiteral("1.8");
    versions.append(extra);
    catalogue[QStringLiteral("game_versions")] = versions;
  }));
  auto window = login();
  botRooms(6);
  click(window->hallForm(), "toolButtonRefreshAll");
  ASSERT_EQ(visibleRows(*window), 6);
  // Newest first: bot room 5 (empty), 4 (locked, playing), 3 (big, full, playing), 2 (playing),
  // 1 (locked), 0 (full); the versions go round 1, 2, 3 (the demo game), 4 (unknown here).
  struct Row {
    const char* players;
    const char* status;
    bool locked;
    const char* package;
  };
  const Row rows[] = {
      {"玩家:1/5", "ready", false, "1.7.10 纯净版"}, {"玩家:4/5", "playing", true, "1.6.4 纯净版"},
      {"玩家:8/8", "playing", false, "其他"},        {"玩家:3/5", "playing", false, "1.7.10 Demo"},
      {"玩家:2/5", "ready", true, "1.7.10 纯净版"},  {"玩家:5/5", "ready", false, "1.6.4 纯净版"},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    RoomBriefForm* row = window->hallForm()->roomBriefForm(i);
    EXPECT_EQ(child<QLabel>(row, "labelPlayers")->text(), QString::fromUtf8(rows[i].players));
    EXPECT_EQ(child<QLabel>(row, "labelStatus")->property("roomStatus").toString(),
              QString::fromLatin1(rows[i].status));
    EXPECT_EQ(child<QToolButton>(row, "toolButtonJoin")->property("needPassword").toBool(),
              rows[i].locked);
    EXPECT_EQ(child<QLabel>(row, "labelPackage")->text(), QString::fromUtf8(rows[i].package));
    EXPECT_EQ(child<QLabel>(row, "labelCaption")->text(), toQString(row->roomBrief().caption));
    EXPECT_EQ(child<QLabel>(row, "labelDelay")->text(),
              QStringLiteral("延迟:%1").arg(row->roomBrief().ping));
  }
  EXPECT_TRUE(window->hallForm()->findGameVersion(4) == nullptr);
}

TEST_F(HallTest, AFullRoomAsksForAJoinCardAndJoinsOnlyWithOne) {
  auto window = login();
  botRooms(1);  // one full room
  click(window->hallForm(), "toolButtonRefreshAll");
  ASSERT_EQ(visibleRows(*window), 1);
  const long long roomId = window->hallForm()->roomBriefForm(0)->roomBrief().id;
  QWidget* join = child<QToolButton>(window->hallForm()->roomBriefForm(0), "toolButtonJoin");

  // No card: the question offers the buy page; "join_room" is not tried with a card (that would
  // fail and show "加入失败").
  setCards(*window, "room_join_card", 0);
  m_answerer.click(QStringLiteral("btn_1"));
  QTest::mouseClick(join, Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(join));
  ASSERT_EQ(m_answerer.seen.size(), 2u);
  EXPECT_EQ(m_answerer.seen[1].caption, QStringLiteral("使用挤房卡"));
  EXPECT_TRUE(
      m_answerer.seen[1].text.endsWith(QStringLiteral("您可以使用挤房卡挤入，是否前去兑换？")));
  ASSERT_EQ(m_browser.urls.size(), 1);
  EXPECT_TRUE(m_browser.urls[0].query().contains(QStringLiteral("target=buy")));
  EXPECT_EQ(window->currentRoomId(), -1);

  // One card, declined: nothing spent.
  setCards(*window, "room_join_card", 1);
  m_answerer.click(QStringLiteral("btn_2"));
  QTest::mouseClick(join, Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(join));
  ASSERT_EQ(m_answerer.seen.size(), 3u);
  EXPECT_TRUE(m_answerer.seen[2].text.contains(QStringLiteral("您有1张挤房卡")));
  ASSERT_TRUE(windowtest::refreshAccount(*window));
  EXPECT_EQ(window->currentUser().room_join_card, 1);
  EXPECT_EQ(window->currentRoomId(), -1);

  // One card, used: the room becomes current and the card is gone.
  m_answerer.click(QStringLiteral("btn_1"));
  QTest::mouseClick(join, Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(join));
  EXPECT_EQ(m_answerer.seen.size(), 4u);
  EXPECT_EQ(window->currentRoomId(), roomId);
  ASSERT_TRUE(windowtest::refreshAccount(*window));
  EXPECT_EQ(window->currentUser().room_join_card, 0);
  EXPECT_TRUE(window->roomForm()->isVisibleTo(window.get()));
  // The game version was brought up to date before joining, against its own upgrade address.
  const std::string calls = halltest::readFile(m_folders->appDir() + "/upgrader-calls.txt");
  EXPECT_NE(calls.find("versions/1.6.4-vanilla/"), std::string::npos) << calls;
  EXPECT_NE(calls.find("1.6.4-纯净版"), std::string::npos) << calls;
}

TEST_F(HallTest, ALockedRoomTakesSixCharactersAndJoinsWithTheRightPassword) {
  auto window = login();
  botRooms(2);  // the newest is the locked one
  click(window->hallForm(), "toolButtonRefreshAll");
  RoomBriefForm* row = window->hallForm()->roomBriefForm(0);
  ASSERT_TRUE(row->roomBrief().has_pwd);
  QString typed;
  m_answerer.act([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"));
    uitest::typeText(edit, QStringLiteral("12345678"));
    typed = edit->text();
    edit->setText(QStringLiteral("999"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  m_answerer.click(QStringLiteral("btn_2"));
  QTest::mouseClick(child<QToolButton>(row, "toolButtonJoin"), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(row));
  EXPECT_EQ(typed, QStringLiteral("123456"));
  ASSERT_EQ(m_answerer.seen.size(), 3u);
  EXPECT_EQ(m_answerer.seen[2].caption, QStringLiteral("加入失败"));
  EXPECT_EQ(window->currentRoomId(), -1);

  // Cancelled: nothing is asked of the service; then the right password joins.
  m_answerer.click(QStringLiteral("btnCancel"));
  QTest::mouseClick(child<QToolButton>(row, "toolButtonJoin"), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(row));
  EXPECT_EQ(m_answerer.seen.size(), 4u);
  m_answerer.act([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"));
    EXPECT_TRUE(edit->text().isEmpty());
    edit->setText(QStringLiteral("123"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  QTest::mouseClick(child<QToolButton>(row, "toolButtonJoin"), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(row));
  EXPECT_EQ(m_answerer.seen.size(), 5u);
  EXPECT_EQ(window->currentRoomId(), row->roomBrief().id);
}

// Fills the create dialog and presses "创建"; records whether the card tip showed.
void fillCreateDialog(uitest::ModalAnswerer& answerer, const QString& caption, int capacity,
                      bool* tipShown) {
  answerer.act([=](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditCaption"))->setText(caption);
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxCapacity"))->setCurrentIndex(capacity);
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPwd"));
    EXPECT_FALSE(password->isEnabled());
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxUsePwd"))->setChecked(true);
    EXPECT_TRUE(password->isEnabled());
    password->setText(QStringLiteral("4321"));
    *tipShown = dialog->findChild<QLabel*>(QStringLiteral("labelCapacityTip"))->isVisibleTo(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
}

TEST_F(HallTest, ABigRoomNeedsACapacityCardAndTheFastestLineIsChosen) {
  auto window = login();
  setCards(*window, "room_capacity_card", 0);
  bool tipShown = false;
  fillCreateDialog(m_answerer, QStringLiteral("大房间"), 1, &tipShown);
  m_answerer.click(QStringLiteral("btn_2"));  // no card: not to the buy page
  m_answerer.click(QStringLiteral("btnCancel"));
  click(window->hallForm(), "toolButtonCreateRoom");
  EXPECT_TRUE(tipShown);
  ASSERT_EQ(m_answerer.seen.size(), 4u);
  EXPECT_EQ(m_answerer.seen[2].caption, QStringLiteral("使用扩房卡"));
  EXPECT_EQ(m_answerer.seen[3].className, QStringLiteral("CreateRoomDialog"));
  EXPECT_EQ(window->currentRoomId(), -1);
  EXPECT_EQ(m_service.output().find(" on port "), std::string::npos) << "create_room was called";

  setCards(*window, "room_capacity_card", 1);
  fillCreateDialog(m_answerer, QStringLiteral("大房间"), 1, &tipShown);
  click(window->hallForm(), "toolButtonCreateRoom");
  ASSERT_GE(window->currentRoomId(), 0) << m_service.output();
  webtask::Room room;
  ASSERT_TRUE(window->client().apiClient().queryRoom(window->currentRoomId(), &room));
  EXPECT_EQ(room.capacity, 8);
  EXPECT_TRUE(room.has_pwd);
  // Only the two lines of the service's own tunnel answer.
  EXPECT_TRUE(room.tunnel_server_id == 1 || room.tunnel_server_id == 2) << room.tunnel_server_id;
  ASSERT_TRUE(windowtest::refreshAccount(*window));
  EXPECT_EQ(window->currentUser().room_capacity_card, 0);
}

TEST_F(HallTest, WithNoReachableLineNoRoomIsCreated) {
  // A second service whose active lines all fail: one name does not resolve, one port is closed.
  uitest::Service unreachable;
  std::filesystem::copy_file(m_service.dataDir() + "/catalogue.json",
                             unreachable.dataDir() + "/catalogue.json");
  ASSERT_TRUE(halltest::editCatalogue(unreachable.dataDir(), [](QJsonObject& catalogue) {
    QJsonArray servers = catalogue.value(QStringLiteral("tunnel_servers")).toArray();
    for (int i = 0; i < servers.size(); ++i) {
      QJsonObject server = servers.at(i).toObject();
      const int id = server.value(QStringLiteral("id")).toInt();
      if (id == 1 || id == 2) server[QStringLiteral("is_active")] = false;
      servers[i] = server;
    }
    catalogue[QStringLiteral("tunnel_servers")] = servers;
  }));
  ASSERT_TRUE(unreachable.start()) << unreachable.output();
  ASSERT_TRUE(unreachable.addUser(kUser, kPassword, "Alice"));
  uitest::ClientFolders folders(unreachable);
  halltest::prepareVersions(folders);
  auto window = loggedInWindow(m_answerer, folders, kUser, kPassword);
  ASSERT_EQ(window->hallForm()->tunnelServers().count(), 2);
  bool tipShown = true;
  fillCreateDialog(m_answerer, QStringLiteral("无线路"), 0, &tipShown);
  m_answerer.click(QStringLiteral("btn_2"));
  m_answerer.click(QStringLiteral("btnCancel"));
  click(window->hallForm(), "toolButtonCreateRoom");
  EXPECT_FALSE(tipShown);
  ASSERT_EQ(m_answerer.seen.size(), 4u);
  EXPECT_EQ(m_answerer.seen[2].text, QStringLiteral("没有找到有效的服务器线路，请检查网络。"));
  EXPECT_EQ(window->currentRoomId(), -1);
  EXPECT_EQ(unreachable.output().find(" on port "), std::string::npos);
}

webtask::TunnelServer server(long long id, const char16_t* caption, const char16_t* domain,
                             int port) {
  webtask::TunnelServer out;
  out.id = id;
  out.is_active = true;
  out.caption = caption;
  out.domain = domain;
  out.connect_port = port;
  return out;
}

TEST_F(HallTest, TheLineDialogShowsEveryDelayAndPicksTheFastestUpperRow) {
  halltest::Listener listening;
  ASSERT_GT(listening.port(), 0);
  const int closedPort = e2e::freeTcpPort();
  gt::core::Array<webtask::TunnelServer> servers;
  servers.append(server(11, u"关闭的端口", u"127.0.0.1", closedPort));
  servers.append(server(12, u"无法解析", u"no-such-host.invalid", 7001));
  servers.append(server(13, u"本机", u"127.0.0.1", listening.port()));
  TunnelServerDialog dialog(servers, nullptr);
  auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tabTunnelServer"));
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("线路"));
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("连接失败"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("解析失败"));
  EXPECT_TRUE(table->item(2, 1)->text().endsWith(QStringLiteral("ms (最快)")))
      << table->item(2, 1)->text().toStdString();
  EXPECT_TRUE(table->item(2, 0)->isSelected());
  auto* automatic = dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxAutoSelect"));
  EXPECT_FALSE(automatic->isChecked());
  EXPECT_TRUE(table->isEnabled());

  // Equal fastest delays: the upper row wins.
  dialog.showDelays(gt::core::Array<int>{9, 4, 4});
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("9ms"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("4ms (最快)"));
  EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("4ms"));
  EXPECT_TRUE(table->item(1, 0)->isSelected());
  EXPECT_FALSE(table->item(2, 0)->isSelected());

  // The pick: the selected row, or the automatic choice (-1) when the box is checked.
  webtask::TunnelServer picked;
  m_answerer.click(QStringLiteral("btnOK"));
  ASSERT_TRUE(dialog.pickServer(&picked));
  EXPECT_EQ(picked.id, 12);
  dialog.setSelectedServer(-1);
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_FALSE(table->isEnabled());
  m_answerer.click(QStringLiteral("btnOK"));
  ASSERT_TRUE(dialog.pickServer(&picked));
  EXPECT_EQ(picked.id, -1);
  m_answerer.click(QStringLiteral("btnCancel"));
  EXPECT_FALSE(dialog.pickServer(&picked));
}

TEST_F(HallTest, TheChatInputSendsDanmakuOnlyWithACard) {
  auto window = login();
  QWidget* chat = child<QWidget>(window->hallForm(), "widgetChat");
  auto* channel = child<QComboBox>(chat, "comboBoxChannel");
  auto* edit = child<QLineEdit>(chat, "editContent");
  auto* show = child<QCheckBox>(chat, "checkBoxShowGlobal");
  // The hall has no room channel; the room page has both, room first.
  ASSERT_EQ(channel->count(), 1);
  EXPECT_EQ(channel->itemText(0), QStringLiteral("弹幕"));
  auto* roomChannel =
      child<QComboBox>(child<QWidget>(window->roomForm(), "widgetChatInput"), "comboBoxChannel");
  ASSERT_EQ(roomChannel->count(), 2);
  EXPECT_EQ(roomChannel->itemText(0), QStringLiteral("房间"));

  // Line breaks and blanks alone are no message.
  edit->setText(QStringLiteral(" \r\n "));
  m_answerer.click(QStringLiteral("btn_2"));
  click(chat, "btnSend");
  ASSERT_EQ(m_answerer.seen.size(), 2u);
  EXPECT_EQ(m_answerer.seen[1].text, QStringLiteral("请输入消息内容。"));

  // No card: the question offers the buy page and nothing is sent.
  setCards(*window, "global_chat_card", 0);
  QTest::mouseClick(show, Qt::LeftButton);  // hide floating messages
  EXPECT_FALSE(window->isGlobalChatVisible());
  edit->setText(QStringLiteral("大家好"));
  m_answerer.click(QStringLiteral("btn_1"));
  click(chat, "btnSend");
  ASSERT_EQ(m_answerer.seen.size(), 3u);
  EXPECT_EQ(m_answerer.seen[2].caption, QStringLiteral("使用弹幕卡"));
  EXPECT_EQ(m_browser.urls.size(), 1);
  EXPECT_EQ(edit->text(), QStringLiteral("大家好"));
  EXPECT_FALSE(window->isGlobalChatVisible());

  // With a card the message goes out, floating messages are shown again and the line clears.
  setCards(*window, "global_chat_card", 1);
  click(chat, "btnSend");
  EXPECT_EQ(m_answerer.seen.size(), 3u);
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(window->isGlobalChatVisible());
  EXPECT_TRUE(show->isChecked());
  ASSERT_TRUE(windowtest::refreshAccount(*window));
  EXPECT_EQ(window->currentUser().global_chat_card, 0);
  EXPECT_TRUE(waitFor([&] { return !window->danmakuFrames().isEmpty(); }));

  // The room channel outside a room: the player is told and the line stays.
  QWidget* roomChat = child<QWidget>(window->roomForm(), "widgetChatInput");
  auto* roomEdit = child<QLineEdit>(roomChat, "editContent");
  roomEdit->setText(QStringLiteral("有人吗"));
  m_answerer.click(QStringLiteral("btn_2"));
  click(roomChat, "btnSend");
  ASSERT_EQ(m_answerer.seen.size(), 4u);
  EXPECT_EQ(m_answerer.seen[3].caption, QStringLiteral("提示"));
  EXPECT_EQ(m_answerer.seen[3].text, QStringLiteral("房间未加入"));
  EXPECT_EQ(roomEdit->text(), QStringLiteral("有人吗"));
}

}  // namespace
