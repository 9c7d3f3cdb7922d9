// An ordinary player's attack through the real reference service: a room named with a picture
// of /dev/zero, a nick and chat lines of markup. Another player's client opens the hall, joins
// the room and reads the chat, and stays alive and small, every text shown as typed.
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "tests/ui/HallTestSupport.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/DanmakuFrame.h"
#include "ui/widgets/PlayerForm.h"
#include "ui/widgets/RoomBriefForm.h"
#include "webtask/api/ApiClient.h"
#include "webtask/api/ChatMessage.h"

namespace {

using gt::core::String;
using uitest::waitFor;

const char16_t* const kRoomName = u"<img src=/dev/zero>";
// Nicks are at most 16 characters.
const char16_t* const kNick = u"<img src=/x.png>";

TEST(MarkupAttackTest, ARoomNamedWithAPictureAndAMarkupNickCrashNobody) {
  uitest::Service service;
  ASSERT_TRUE(service.start()) << service.output();
  ASSERT_TRUE(service.addUser("alice", "secret-alice", "Alice"));
  ASSERT_TRUE(service.addUser("mallory", "secret-mallory", "Mallory"));
  // What any player may buy with coins: a nick change and a global chat line.
  ASSERT_EQ(service.command({"give", "mallory", "--card", "nick_change_card=1"}), 0);
  ASSERT_EQ(service.command({"give", "mallory", "--card", "global_chat_card=1"}), 0);

  // The attacker uses the ordinary web API, as any client could.
  webtask::ApiClient attacker(gt::net::URL(fromQString(service.apiUrl())));
  ASSERT_TRUE(attacker.login(u"mallory", u"secret-mallory", nullptr, nullptr))
      << attacker.errorMessage().toStdString();
  ASSERT_TRUE(attacker.modifyCurrentUserNick(kNick)) << attacker.errorMessage().toStdString();
  long long roomId = -1;
  ASSERT_TRUE(attacker.createRoom(1, kRoomName, u"", 1, false, &roomId))
      << attacker.errorMessage().toStdString();

  // The victim's client opens the hall.
  const long before = uitest::residentMiB();
  uitest::ClientFolders folders(service);
  halltest::prepareVersions(folders);
  uitest::ModalAnswerer answerer;
  uitest::UrlRecorder browser;
  auto window = halltest::loggedInWindow(answerer, folders, "alice", "secret-alice");
  ASSERT_TRUE(window->isVisible());
  window->roomForm()->setGuestListenAddress(
      gt::net::SocketAddress(gt::net::IpAddress::resolve(u"127.0.0.1"), e2e::freeTcpPort()));
  HallForm* hall = window->hallForm();
  RoomBriefForm* row = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (int i = 0; i < HallForm::ROOMS_PER_PAGE && !row; ++i) {
      if (hall->roomBriefForm(i)->isVisibleTo(hall) &&
          hall->roomBriefForm(i)->roomBrief().id == roomId)
        row = hall->roomBriefForm(i);
    }
    return row != nullptr;
  }));
  auto* caption = row->findChild<QLabel*>(QStringLiteral("labelCaption"));
  EXPECT_EQ(caption->text(), toQString(kRoomName));
  EXPECT_EQ(caption->textFormat(), Qt::PlainText);
  uitest::spin(500);  // a few repaints of the hall
  EXPECT_LT(uitest::residentMiB() - before, 300);

  // It joins the room: the attacker's nick on the host's place, as typed.
  QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("toolButtonJoin")), Qt::LeftButton);
  ASSERT_TRUE(halltest::settle(window.get()));
  ASSERT_EQ(window->currentRoomId(), roomId);
  auto* nick = window->roomForm()
                   ->findChild<PlayerForm*>(QStringLiteral("widgetPlayer_0"))
                   ->findChild<QLabel*>(QStringLiteral("labelNick"));
  ASSERT_TRUE(waitFor([&] { return nick->text() == toQString(kNick); }));
  EXPECT_EQ(nick->textFormat(), Qt::PlainText);
  auto* roomCaption = window->roomForm()->findChild<QLabel*>(QStringLiteral("labelCaption"));
  EXPECT_EQ(roomCaption->text(), QStringLiteral("房间: ") + toQString(kRoomName));
  EXPECT_EQ(roomCaption->textFormat(), Qt::PlainText);

  // The attacker's chat: a room line and a floating global line, both as typed.
  ASSERT_TRUE(attacker.sendChatMessage(webtask::ChatMessage::TYPE_ROOM, roomId, kRoomName));
  ASSERT_TRUE(attacker.sendChatMessage(webtask::ChatMessage::TYPE_GLOBAL, -1, kRoomName))
      << attacker.errorMessage().toStdString();
  const QString line = toQString(kNick) + QStringLiteral(": ") + toQString(kRoomName);
  EXPECT_TRUE(waitFor([&] { return window->roomForm()->chatLines().contains(line); }));
  ASSERT_TRUE(waitFor([&] { return !window->danmakuFrames().isEmpty(); }));
  EXPECT_EQ(window->danmakuFrames().last()->text(), toQString(kRoomName));
  uitest::spin(500);
  uitest::screenshot(window.get(), QStringLiteral("trust_attack_room"));

  EXPECT_TRUE(window->isVisible());
  EXPECT_LT(uitest::residentMiB() - before, 300);
  EXPECT_TRUE(browser.urls.isEmpty());
  QTest::mouseClick(
      window->roomForm()->findChild<QToolButton*>(QStringLiteral("toolButtonExitRoom")),
      Qt::LeftButton);
}

}  // namespace
