// The main window against a service that accepts and never answers, and one that answers every
// request after 2 s: while a login, the hall's reading and a refresh are on their way, a 10 ms
// timer on the window thread keeps firing, the window can be closed, and each action ends with
// its own sentence at its deadline. Also renders the new error boxes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>

#include "net/http/URL.h"
#include "tests/ui/StallMeter.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/RoomBriefForm.h"

namespace {

using gt::core::String;
using testing_http::Reply;
using uitest::waitFor;

using uitest::StallMeter;

Reply json(const QJsonObject& object) {
  QJsonObject body = object;
  if (!body.contains(QStringLiteral("code"))) body.insert(QStringLiteral("code"), 0);
  Reply reply;
  reply.bytes = testing_http::response(
      200, "OK", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
  return reply;
}

// What the imitation does: answer the login and then nothing (the hall hangs), answer nothing
// at all, or answer everything after 2 s.
// Or answer everything but a join and a chat message.
enum class Mode { LoginOnly, Silent, Slow, ActionsHang };

class UnansweredServiceTest : public ::testing::Test {
 protected:
  UnansweredServiceTest()
      : m_api([this](const gt::net::HttpRequest& request, int) { return _answer(request); }),
        m_folders(m_unused) {
    m_folders.setConfig("server.api", m_api.url("/user_api/"));
    m_folders.setConfig("server.site", m_api.url("/"));
    m_folders.setConfig("server.download", m_api.url("/"));
  }

  std::unique_ptr<MainWindow> makeWindow(int deadlineMs) {
    auto window = std::make_unique<MainWindow>(String::fromUtf8(m_folders.dataDir()),
                                               String::fromUtf8(m_folders.appDir()));
    ClientSession::Deadlines deadlines;
    deadlines.callMs = deadlineMs;
    deadlines.pollMs = deadlineMs;
    window->session().setDeadlines(deadlines);
    return window;
  }

  // Answers the next login window: types an account and presses the button.
  void answerLogin(bool* pressed = nullptr) {
    m_answerer.act([pressed](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(QStringLiteral("alice"));
      dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(QStringLiteral("pw"));
      dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
      if (pressed) *pressed = true;
    });
  }

  QString timeoutText() const {
    return QStringLiteral("服务器 %1 没有及时回应，请稍后再试")
        .arg(QString::fromStdString(m_api.host()));
  }

  std::atomic<Mode> m_mode{Mode::LoginOnly};
  uitest::Service m_unused;  // never started: the folders point at the imitation
  testing_http::ScriptedHttpServer m_api;
  uitest::ClientFolders m_folders;
  uitest::ModalAnswerer m_answerer;
  uitest::UrlRecorder m_browser;

 private:
  Reply _answer(const gt::net::HttpRequest& request) {
    const auto form = gt::net::URL::parseQuery(String::fromUtf8(request.content));
    const QString action = toQString(form.get(u"do"));
    const Mode mode = m_mode.load();
    Reply reply;
    const bool actionHangs =
        mode == Mode::ActionsHang &&
        (action == QStringLiteral("join_room") || action == QStringLiteral("send_chat_message"));
    if (mode == Mode::Silent || actionHangs ||
        (mode == Mode::LoginOnly && action != QStringLiteral("login"))) {
      reply.silent = true;
      return reply;
    }
    if (action == QStringLiteral("login")) {
      reply = json({{"session_id", "s1"}, {"new_version", "0.0.1"}});
    } else if (action == QStringLiteral("query_current_user")) {
      reply =
          json({{"user",
                 QJsonObject{
                     {"id", 1}, {"name", "alice"}, {"nick", "Alice"}, {"global_chat_card", 3}}}});
    } else if (action == QStringLiteral("enum_room_briefs")) {
      reply = json({{"room_briefs", QJsonArray{QJsonObject{{"id", 9},
                                                           {"caption", "慢房间"},
                                                           {"capacity", 5},
                                                           {"has_pwd", false},
                                                           {"game_version_id", 1},
                                                           {"guests", 0},
                                                           {"ping", 10}}}},
                    {"total", 1}});
    } else if (action == QStringLiteral("enum_game_versions")) {
      reply = json(
          {{"game_versions",
            QJsonArray{QJsonObject{
                {"id", 1}, {"is_active", true}, {"number", "1.6.4"}, {"caption", "纯净版"}}}}});
    } else if (action == QStringLiteral("enum_game_maps")) {
      reply = json({{"game_maps", QJsonArray{}}, {"total", 0}});
    } else if (action == QStringLiteral("enum_game_map_types")) {
      reply = json({{"game_map_types", QJsonArray{}}});
    } else if (action == QStringLiteral("recv_chat_message")) {
      reply = json({{"code", 1}, {"msg", "none"}});
    } else {
      reply = json({});
    }
    if (mode == Mode::Slow) reply.pauseMs = 2000;
    return reply;
  }
};

TEST_F(UnansweredServiceTest, ALoginThatGetsNoAnswerKeepsTheWindowTurningAndEndsAtItsDeadline) {
  m_mode = Mode::Silent;
  bool pressed = false;
  answerLogin(&pressed);
  auto window = makeWindow(1500);
  StallMeter meter;
  ASSERT_TRUE(waitFor([&] { return pressed; }));
  ASSERT_TRUE(window->loginDialog()->isLoggingIn());
  QElapsedTimer clock;
  clock.start();
  // The failure's box, with the address and the reason; then the form again, where the player
  // presses once more.
  QString text;
  m_answerer.act([&](QWidget* box) {
    text = box->findChild<QLabel*>(QStringLiteral("labelInfo"))->text();
    uitest::screenshot(box, QStringLiteral("error_login_timeout"));
    box->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
  });
  bool again = false;
  answerLogin(&again);
  ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }, 10000));
  EXPECT_GE(clock.elapsed(), 1300);
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_EQ(text, timeoutText());
  EXPECT_LT(meter.largestGapMs(), 250);

  // Pressed again and closed while it waits: the login is given up and the program ends.
  bool abandoned = false;
  QObject::connect(window.get(), &MainWindow::loginAbandoned, [&] { abandoned = true; });
  ASSERT_TRUE(waitFor([&] { return again; }));
  ASSERT_NE(window->loginDialog(), nullptr);
  ASSERT_TRUE(window->loginDialog()->isLoggingIn());
  meter.reset();
  clock.restart();
  window->loginDialog()->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
  EXPECT_LT(clock.elapsed(), 250);
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(window->session().userState(), UserState::LoggedOut);
  uitest::spin(300);
  EXPECT_LT(meter.largestGapMs(), 250);
}

TEST_F(UnansweredServiceTest, AHangingHallKeepsTheWindowTurningClosableAndSaysWhy) {
  m_mode = Mode::LoginOnly;
  auto window = makeWindow(1500);
  MainWindow::Periods periods;
  periods.chatMs = 200;
  periods.userMs = 200;
  window->setPeriods(periods);
  StallMeter meter;
  answerLogin();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
  HallForm* hall = window->hallForm();
  // The map store's page and the hall's lists get no answer; at their deadline the hall asks for
  // its page and gets none either. Both failures are told with the reason.
  QStringList texts;
  QElapsedTimer clock;
  clock.start();
  for (const char* name : {"error_store_timeout", "error_hall_timeout"}) {
    m_answerer.act([&texts, name](QWidget* box) {
      texts << box->findChild<QLabel*>(QStringLiteral("labelInfo"))->text();
      uitest::screenshot(box, QString::fromLatin1(name));
      box->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
    });
  }
  ASSERT_TRUE(waitFor([&] { return texts.size() == 2; }, 10000));
  EXPECT_EQ(texts[0], QStringLiteral("查询失败: ") + timeoutText());
  EXPECT_EQ(texts[1], QStringLiteral("查询失败: ") + timeoutText());
  // Two deadlines one after the other: the lists', then the page's.
  EXPECT_GE(clock.elapsed(), 2500);
  EXPECT_LT(clock.elapsed(), 6000);
  // Polls of every kind went out and hung too; none piled up behind another.
  EXPECT_LT(meter.largestGapMs(), 250);
  EXPECT_LE(window->session().pendingCount(), 6);

  // "刷新" while nothing answers, then the window closes at once.
  meter.reset();
  hall->findChild<QAbstractButton*>(QStringLiteral("toolButtonRefreshAll"))->click();
  ASSERT_TRUE(hall->isBusy());
  uitest::spin(500);
  EXPECT_LT(meter.largestGapMs(), 250);
  clock.restart();
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_LT(clock.elapsed(), 250);
  // The window goes with calls still hanging; its end does not wait for them either.
  clock.restart();
  window.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(UnansweredServiceTest, AServiceTwoSecondsAwayLogsInWhileTheWindowTurns) {
  m_mode = Mode::Slow;
  auto window = makeWindow(20000);
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  answerLogin();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 10000));
  EXPECT_GE(clock.elapsed(), 1900);
  // The account and the hall's lists come two seconds later still.
  ASSERT_TRUE(waitFor([&] { return window->currentUser().name == u"alice"; }, 10000));
  ASSERT_TRUE(waitFor([&] { return !window->hallForm()->isBusy(); }, 15000));
  EXPECT_LT(meter.largestGapMs(), 250);
  // Nothing but the login window asked anything.
  EXPECT_EQ(m_answerer.seen.size(), 1u) << m_answerer.seen.back().caption.toStdString() << ": "
                                        << m_answerer.seen.back().text.toStdString();
}

TEST_F(UnansweredServiceTest, AJoinAndAChatMessageThatGetNoAnswerEndAtTheirDeadline) {
  m_mode = Mode::ActionsHang;
  answerLogin();
  auto window = makeWindow(1500);
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
  HallForm* hall = window->hallForm();
  ASSERT_TRUE(
      waitFor([&] { return !hall->isBusy() && hall->roomBriefForm(0)->isVisibleTo(hall); }));
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  QStringList texts;
  for (int i = 0; i < 2; ++i) {
    m_answerer.act([&texts](QWidget* box) {
      texts << box->findChild<QLabel*>(QStringLiteral("labelCaption"))->text() + QLatin1Char('|') +
                   box->findChild<QLabel*>(QStringLiteral("labelInfo"))->text();
      box->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
    });
  }
  // The join: the rows wait (disabled) until the answer or the deadline.
  hall->roomBriefForm(0)->findChild<QAbstractButton*>(QStringLiteral("toolButtonJoin"))->click();
  ASSERT_TRUE(hall->isBusy());
  EXPECT_FALSE(hall->roomBriefForm(0)->isEnabled());
  ASSERT_TRUE(waitFor([&] { return texts.size() == 1; }, 10000));
  EXPECT_GE(clock.elapsed(), 1300);
  EXPECT_EQ(texts[0], QStringLiteral("加入失败|") + timeoutText());
  EXPECT_EQ(window->currentRoomId(), -1);
  EXPECT_TRUE(hall->roomBriefForm(0)->isEnabled());
  // A room-less floating message first reads the cards (answered), then hangs on the way out.
  auto* chat = hall->findChild<QWidget*>(QStringLiteral("widgetChat"));
  chat->findChild<QLineEdit*>(QStringLiteral("editContent"))->setText(QStringLiteral("有人吗"));
  clock.restart();
  chat->findChild<QAbstractButton*>(QStringLiteral("btnSend"))->click();
  ASSERT_TRUE(waitFor([&] { return texts.size() == 2; }, 10000));
  EXPECT_GE(clock.elapsed(), 1300);
  EXPECT_EQ(texts[1], QStringLiteral("提示|") + timeoutText());
  // What was typed stays for another try.
  EXPECT_EQ(chat->findChild<QLineEdit*>(QStringLiteral("editContent"))->text(),
            QStringLiteral("有人吗"));
  EXPECT_LT(meter.largestGapMs(), 250);
  clock.restart();
  EXPECT_TRUE(window->close());
  window.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}

}  // namespace
