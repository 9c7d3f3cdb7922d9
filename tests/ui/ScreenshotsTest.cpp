// Renders every dialog and the main window, filled as a user would see them, into
// $VANTOREL_BUILD_DIR/screenshots for reviewing the look (scripts/screenshots runs it at both
// scales). The checks only make sure each picture shows what it claims to.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowSession.h"
#include "ui/MainWindow.h"
#include "ui/PendingDialog.h"
#include "ui/dialogs/ChangeNickDialog.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/dialogs/UserDialog.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/widgets/DanmakuFrame.h"
#include "webtask/api/ChatMessage.h"
#include "webtask/api/ServiceError.h"

namespace {

// The login failure box with the sentence of one kind of service failure.
void showServiceError(MessageDialog& box, webtask::ServiceError::Kind kind) {
  const bool http = kind == webtask::ServiceError::Kind::HttpStatus;
  const webtask::ServiceError error(kind, u"play.example.org:8000", http ? 502 : 0,
                                    http ? u"Bad Gateway" : u"");
  box.showWarning(QStringLiteral("登录失败"), toQString(error.text()));
}

using gt::core::String;

const char* const kUser = "demo";
const char* const kPassword = "demo123";

// A dialog's body is light, also when the dialog is a child of the main window, whose dark look
// must not reach it. Sampled just above the bottom edge, below every field and button.
void expectLightBody(QWidget* dialog, const QString& name) {
  auto* body = dialog->findChild<QWidget*>(QStringLiteral("widgetBackground"));
  if (!body || !qobject_cast<QDialog*>(dialog)) return;
  const QImage picture = dialog->grab().toImage();
  const qreal scale = picture.devicePixelRatio();
  const QPoint at = body->mapTo(dialog, QPoint(body->width() / 2, body->height() - 4)) * scale;
  EXPECT_GT(picture.pixelColor(at).lightness(), 200) << name.toStdString();
}

// Shows a window without a modal run of its own, waits until it has been painted, grabs it.
void shoot(QWidget* window, const QString& name) {
  EXPECT_TRUE(uitest::showAndScreenshot(window, name)) << name.toStdString();
  expectLightBody(window, name);
}

class ScreenshotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kUser, kPassword, "演示玩家"));
  }
  // A server command that may not exist in this build (exit status 2): false then.
  bool optional(const std::vector<std::string>& args) {
    const int status = m_service.command(args);
    EXPECT_TRUE(status == 0 || status == 2) << args[0] << " exited with " << status;
    return status == 0;
  }

  uitest::Service m_service;
  uitest::UrlRecorder m_browser;
  uitest::ModalAnswerer m_answers;
};

TEST_F(ScreenshotsTest, EveryWindow) {
  const bool gave = optional({"give", kUser, "--coins", "1280", "--card", "room_join_card=3",
                              "--card", "room_capacity_card=2", "--card", "global_chat_card=5",
                              "--card", "nick_change_card=1"});
  optional({"announce", "周末双倍金币活动开启，快来参加！", "--color", "#FFD700", "--url",
            m_service.siteUrl().toStdString() + "entry?target=home"});

  // The main window logs in by itself from the remembered account, as at a real start.
  uitest::ClientFolders folders(m_service);
  folders.setConfig("user.name", kUser);
  folders.setConfig("user.pwd", QByteArray(kPassword).toBase64().toStdString());
  folders.setConfig("user.auto_login", "true");
  folders.setConfig("javaw.path", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java");
  // The login dialog logs in by itself, often before the answerer has seen it, so nothing is
  // queued for it: a queued answer would stay pending or go to the wrong dialog depending on
  // how fast the window comes up. A greeting of the service would be closed as unexpected.
  MainWindow window(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir()));
  MainWindow::Periods fast;
  fast.tickMs = 100;
  fast.broadcastMs = 200;
  fast.chatMs = 200;
  window.setPeriods(fast);
  ASSERT_TRUE(uitest::waitFor([&] { return window.isVisible(); }, 30000));
  if (!gave) window.client().apiClient().signin();
  // Said after the login: a session only receives what was said from its login on.
  bool said = optional({"say", "有人一起玩空岛生存吗？来我房间！", "--nick", "小明"});
  if (!said && gave) {
    said = window.client().apiClient().sendChatMessage(webtask::ChatMessage::TYPE_GLOBAL, -1,
                                                       u"有人一起玩空岛生存吗？来我房间！");
  }
  auto* broadcast = window.findChild<QLabel*>(QStringLiteral("labelBroadcast"));
  ASSERT_NE(broadcast, nullptr);
  EXPECT_TRUE(uitest::waitFor([&] {
    return broadcast->text().contains(QStringLiteral("href")) &&
           (!said || !window.danmakuFrames().isEmpty());
  }));
  windowtest::refreshAccount(window);
  // Stop the tick so that nothing changes while the pictures are taken.
  MainWindow::Periods quiet;
  quiet.tickMs = 24 * 3600 * 1000;
  window.setPeriods(quiet);
  // A floating message in the middle of its flight.
  for (DanmakuFrame* frame : window.danmakuFrames())
    frame->move(window.width() / 3, window.height() / 2);
  shoot(&window, QStringLiteral("MainWindow"));

  {
    UserDialog dialog(&window.session(), nullptr, &window);
    shoot(&dialog, QStringLiteral("UserDialog"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelUserName"))->text(),
              QString::fromUtf8(kUser));
  }
  {
    ChangeNickDialog dialog(&window);
    uitest::typeText(dialog.findChild<QLineEdit*>(QStringLiteral("lineEditNick")),
                     QStringLiteral("空岛建筑师"));
    shoot(&dialog, QStringLiteral("ChangeNickDialog"));
  }
  {
    SettingDialog dialog(&window.client(), &window);
    shoot(&dialog, QStringLiteral("SettingDialog"));
  }
  {
    PendingDialog dialog(&window);
    dialog.showPending(QStringLiteral("正在下载，请稍等……"));
    shoot(&dialog, QStringLiteral("PendingDialog"));
    dialog.setVisible(false);
  }
  {
    uitest::ClientFolders fresh(m_service);
    fresh.setConfig("user.name", "player@example.com");
    webtask::Client client(String::fromUtf8(fresh.dataDir()), String::fromUtf8(fresh.appDir()));
    // Over the main window, as the program opens it.
    ClientSession session(&client);
    LoginDialog dialog(&session, false, &window);
    shoot(&dialog, QStringLiteral("LoginDialog"));
  }

  // The message box in its four kinds, grabbed during its own modal run.
  using Show = std::function<void(MessageDialog&)>;
  const struct {
    const char* name;
    Show show;
    const char* answer;
  } boxes[] = {
      {"MessageDialog-information",
       [](MessageDialog& box) {
         box.showInformation(QStringLiteral("提示"), QStringLiteral("请输入正确的帐户和密码。"));
       },
       "btn_2"},
      {"MessageDialog-success",
       [](MessageDialog& box) {
         box.showSuccess(QStringLiteral("完成"),
                         QStringLiteral("游戏角色名称游戏修改成功!\r\n空岛建筑师"));
       },
       "btn_2"},
      {"MessageDialog-warning",
       [](MessageDialog& box) {
         box.showWarning(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
       },
       "btn_2"},
      // The login failure of each way the service can be out of reach.
      {"MessageDialog-service-refused",
       [](MessageDialog& box) { showServiceError(box, webtask::ServiceError::Kind::Refused); },
       "btn_2"},
      {"MessageDialog-service-unresolved",
       [](MessageDialog& box) {
         showServiceError(box, webtask::ServiceError::Kind::NameNotResolved);
       },
       "btn_2"},
      {"MessageDialog-service-timeout",
       [](MessageDialog& box) { showServiceError(box, webtask::ServiceError::Kind::Timeout); },
       "btn_2"},
      {"MessageDialog-service-http",
       [](MessageDialog& box) { showServiceError(box, webtask::ServiceError::Kind::HttpStatus); },
       "btn_2"},
      {"MessageDialog-service-bad-reply",
       [](MessageDialog& box) { showServiceError(box, webtask::ServiceError::Kind::BadReply); },
       "btn_2"},
      {"MessageDialog-question",
       [](MessageDialog& box) {
         box.askQuestion(QStringLiteral("版本更新"),
                         QStringLiteral("客户端版本过低（0.0.1），请更新到 0.0.2 或更高版本"
                                        "\r\n\r\n是否立即更新？"));
       },
       "btn_1"},
  };
  for (const auto& box : boxes) {
    const QString name = QString::fromLatin1(box.name);
    const QString answer = QString::fromLatin1(box.answer);
    m_answers.act([name, answer](QWidget* dialog) {
      uitest::screenshot(dialog, name);
      expectLightBody(dialog, name);
      dialog->findChild<QAbstractButton*>(answer)->click();
    });
    MessageDialog dialog(&window);
    box.show(dialog);
  }
  EXPECT_EQ(m_answers.pending(), 0);
}

}  // namespace
