// The account window over a logged-in main window and a real service: the four value lines after
// "刷新", the renaming chain with and without a rename card (and the name dialog's limit), and
// the service pages it opens with the session.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowSession.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/ChangeNickDialog.h"
#include "ui/dialogs/UserDialog.h"
#include "ui/text/QtText.h"
#include "webtask/api/User.h"

namespace {

using gt::core::String;

// The account that SetUp adds to the service and logs in with; the dialog's name and nick labels
// are compared with kUser and kNick.
const char* const kUser = "alice";
const char* const kPassword = "secret1";
const char* const kNick = "爱丽丝";
// The exit status of a server command that this build does not know.
constexpr int kUnknownCommand = 2;

// Turns a UTF-8 literal into a QString, so the Chinese expectations compare as text.
QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Looks up a named child of type T. A missing widget is reported with its name as a non-fatal
// failure, and null is still returned.
template <typename T>
T* child(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

void click(QWidget* dialog, const char* button) {
  // QTest sends a real press and release, so the button reacts as it would to a player.
  QTest::mouseClick(child<QAbstractButton>(dialog, button), Qt::LeftButton);
}

QString label(QWidget* dialog, const char* name) {
  return child<QLabel>(dialog, name)->text();
}

// Each case gets a started service with one account, client folders pointing at it, and a main
// window already logged in. m_answers answers the modal boxes as they come and records each one in
// seen; m_browser records the URLs that would open in a browser.
class UserDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kUser, kPassword, kNick));
    // The folders are built from the service, so this must follow start().
    m_folders = std::make_unique<uitest::ClientFolders>(m_service);
    m_window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                            String::fromUtf8(m_folders->appDir()));
    // These cases log in through the login window themselves; the polls stay quiet.
    MainWindow::Periods quiet;
    // 24 h is 86,400,000 ms, so the timed tick never fires within a case; the other periods keep
    // their defaults.
    quiet.tickMs = 24 * 3600 * 1000;
    m_window->setPeriods(quiet);
    // logIn waits up to 20 s for the window to show with the account's name read.
    ASSERT_TRUE(windowtest::logIn(*m_window, kUser, kPassword));
  }

  // Gives the account coins and cards through the service; false when this server cannot.
  bool give(const std::vector<std::string>& what) {
    // For example, give({"--card", "nick_change_card=1"}) runs the command give alice --card
    // nick_change_card=1.
    std::vector<std::string> args = {"give", kUser};
    args.insert(args.end(), what.begin(), what.end());
    const int status = m_service.command(args);
    // Status 2 is tolerated and returns false so the caller can skip; any other non-zero status
    // fails the case and also returns false.
    EXPECT_TRUE(status == 0 || status == kUnknownCommand) << "give exited with " << status;
    return status == 0;
  }
  webtask::User account() {
    // Reads the account straight from the service, past the dialog, so labels can be checked
    // against what the service holds now.
    webtask::User user;
    EXPECT_TRUE(m_window->client().apiClient().queryCurrentUser(&user));
    return user;
  }

  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  std::unique_ptr<MainWindow> m_window;
  uitest::UrlRecorder m_browser;
  uitest::ModalAnswerer m_answers;
};

TEST_F(UserDialogTest, RefreshShowsTheAccountAsTheServiceHasItNow) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  EXPECT_EQ(label(&dialog, "labelUserName"), q(kUser));
  EXPECT_EQ(label(&dialog, "labelNick"), q(kNick));
  const webtask::User before = account();
  EXPECT_EQ(label(&dialog, "labelCoin"), QString::number(before.coin));
  // A fresh account holds none of the three cards; the rename card is not on this line.
  EXPECT_EQ(label(&dialog, "labelCards"), QStringLiteral("挤房卡(0)  扩房卡(0)  弹幕卡(0)"));

  // The account changes behind the window's back: coins from signing in.
  ASSERT_TRUE(m_window->client().apiClient().signin());
  const webtask::User now = account();
  ASSERT_GT(now.coin, before.coin);
  EXPECT_EQ(label(&dialog, "labelCoin"), QString::number(before.coin));
  // The reading runs on a worker; the dialog follows when the account arrives.
  click(&dialog, "btnRefresh");
  EXPECT_TRUE(
      uitest::waitFor([&] { return label(&dialog, "labelCoin") == QString::number(now.coin); }));
  EXPECT_EQ(label(&dialog, "labelUserName"), q(kUser));
  EXPECT_EQ(label(&dialog, "labelNick"), q(kNick));
  // The refresh opened no box.
  EXPECT_TRUE(m_answers.seen.empty());
}

TEST_F(UserDialogTest, CardsLineNamesEachCardWithItsOwnCount) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  if (!give({"--coins", "250", "--card", "room_join_card=2", "--card", "room_capacity_card=3",
             "--card", "global_chat_card=4", "--card", "nick_change_card=5"}))
    GTEST_SKIP() << "this server has no \"give\" command";
  click(&dialog, "btnRefresh");
  const QString coins = QString::number(account().coin);
  EXPECT_TRUE(uitest::waitFor([&] { return label(&dialog, "labelCoin") == coins; }));
  // Only three cards appear on the line; the fourth given, the rename card, reaches the window's
  // current user instead.
  EXPECT_EQ(label(&dialog, "labelCards"), QStringLiteral("挤房卡(2)  扩房卡(3)  弹幕卡(4)"));
  EXPECT_EQ(m_window->currentUser().nick_change_card, 5);
}

TEST_F(UserDialogTest, RenameWithoutACardNeverAsksForTheName) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  // The answer is queued before the click, because the box opens during it.
  m_answers.click(QStringLiteral("btn_2"));
  click(&dialog, "linkModifyNick");
  ASSERT_EQ(m_answers.seen.size(), 1u);
  EXPECT_EQ(m_answers.seen[0].className, QStringLiteral("MessageDialog"));
  EXPECT_EQ(m_answers.seen[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(m_answers.seen[0].text, QStringLiteral("角色名称修改机会已用完。"));
  // Every queued answer was used.
  EXPECT_EQ(m_answers.pending(), 0);
}

TEST_F(UserDialogTest, RenameChainWithACard) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  if (!give({"--card", "nick_change_card=1"}))
    GTEST_SKIP() << "this server has no \"give\" command";
  // The questions count the cards of the account as last read.
  click(&dialog, "btnRefresh");
  // The question's count comes from the window's current user, so the case waits until it shows
  // the new card.
  ASSERT_TRUE(uitest::waitFor([&] { return m_window->currentUser().nick_change_card == 1; }));

  // Turning down the first question, by "否" or by the close button, ends the chain.
  for (const char* answer : {"btn_2", "btnClose"}) {
    SCOPED_TRACE(answer);
    m_answers.seen.clear();
    m_answers.click(QString::fromLatin1(answer));
    click(&dialog, "linkModifyNick");
    ASSERT_EQ(m_answers.seen.size(), 1u);
    EXPECT_EQ(m_answers.seen[0].caption, QStringLiteral("修改角色名称"));
    EXPECT_EQ(m_answers.seen[0].text, QStringLiteral("您还有1次修改机会，确定要修改吗?"));
  }

  // Names the service or the window refuse spend nothing; the last one goes through.
  const struct {
    const char* typed;
    const char* lastCaption;
    bool confirmAsked;
  } cases[] = {
      {"", "提示", false},
      {"   ", "错误", true},
      {"新的名字", "完成", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    m_answers.seen.clear();
    // Answers queued in the order the boxes come: yes to the question, the typed name, yes to the
    // confirmation when there is one, then "btn_2" for the last box.
    m_answers.click(QStringLiteral("btn_1"));
    m_answers.act([&](QWidget* d) {
      QLineEdit* edit = child<QLineEdit>(d, "lineEditNick");
      // The name dialog starts empty each time, even after an earlier name was typed.
      EXPECT_TRUE(edit->text().isEmpty());
      uitest::typeText(edit, q(c.typed));
      click(d, "btnOK");
    });
    if (c.confirmAsked) m_answers.click(QStringLiteral("btn_1"));
    m_answers.click(QStringLiteral("btn_2"));
    click(&dialog, "linkModifyNick");
    // A name sent to the service is answered from a worker; its box comes then.
    EXPECT_TRUE(uitest::waitFor([&] { return m_answers.pending() == 0; }));
    ASSERT_EQ(m_answers.seen.size(), c.confirmAsked ? 4u : 3u);
    EXPECT_EQ(m_answers.seen[1].className, QStringLiteral("ChangeNickDialog"));
    if (c.confirmAsked) {
      EXPECT_EQ(m_answers.seen[2].caption, QStringLiteral("确认"));
      EXPECT_EQ(m_answers.seen[2].text, q("确认修改游戏角色名称为：“%1”?").arg(q(c.typed)));
    }
    EXPECT_EQ(m_answers.seen.back().caption, q(c.lastCaption));
  }
  // After the loop, seen holds the boxes of the last case, so this is the success box.
  EXPECT_EQ(m_answers.seen.back().text, q("游戏角色名称游戏修改成功!\r\n新的名字"));
  EXPECT_TRUE(uitest::waitFor([&] { return label(&dialog, "labelNick") == q("新的名字"); }));
  EXPECT_EQ(m_window->currentUser().nick_change_card, 0);
  EXPECT_EQ(toQString(account().nick), q("新的名字"));

  // The card is spent.
  m_answers.seen.clear();
  m_answers.click(QStringLiteral("btn_2"));
  click(&dialog, "linkModifyNick");
  ASSERT_EQ(m_answers.seen.size(), 1u);
  EXPECT_EQ(m_answers.seen[0].text, QStringLiteral("角色名称修改机会已用完。"));
}

TEST_F(UserDialogTest, NameDialogTakesAtMost32CharactersAndForgetsACancelledName) {
  ChangeNickDialog dialog(nullptr);
  m_answers.act([](QWidget* d) {
    // 40 characters typed leave 32 in the result: the line takes no more.
    uitest::typeText(child<QLineEdit>(d, "lineEditNick"), QString(40, QLatin1Char('x')));
    click(d, "btnOK");
  });
  ASSERT_TRUE(dialog.inputNick());
  EXPECT_EQ(dialog.nick(), QString(32, QLatin1Char('x')));

  for (const char* button : {"btnCancel", "btnClose"}) {
    SCOPED_TRACE(button);
    m_answers.act([button](QWidget* d) {
      QLineEdit* edit = child<QLineEdit>(d, "lineEditNick");
      EXPECT_TRUE(edit->text().isEmpty());
      uitest::typeText(edit, QStringLiteral("abc"));
      click(d, button);
    });
    // Cancel and the close button both give false and clear the name.
    EXPECT_FALSE(dialog.inputNick());
    EXPECT_TRUE(dialog.nick().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&dialog, "lineEditNick")->text().isEmpty());
  }
  EXPECT_EQ(m_answers.pending(), 0);
}

TEST_F(UserDialogTest, SwitchingTheAccountEndsTheSessionOnlyOnYes) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  // "btn_2" (no) keeps the dialog and the session; "btn_1" (yes) closes the dialog and empties the
  // session id.
  for (auto [answer, agreed] : {std::pair{"btn_2", false}, std::pair{"btn_1", true}}) {
    SCOPED_TRACE(answer);
    m_answers.seen.clear();
    m_answers.click(QString::fromLatin1(answer));
    click(&dialog, "linkLogout");
    ASSERT_EQ(m_answers.seen.size(), 1u);
    EXPECT_EQ(m_answers.seen[0].caption, QStringLiteral("切换帐号"));
    EXPECT_EQ(dialog.isVisible(), !agreed);
    EXPECT_EQ(m_window->client().apiClient().sessionId().isEmpty(), agreed);
  }
}

TEST_F(UserDialogTest, PagesOpenWithTheSession) {
  UserDialog dialog(
      &m_window->session(), [&] { return m_window->switchAccount(); }, m_window.get());
  dialog.show();
  const QString session = toQString(m_window->client().apiClient().sessionId());
  ASSERT_FALSE(session.isEmpty());
  // Both buttons lead to the site's "entry" page and differ only in the target parameter.
  for (auto [button, target] : {std::pair{"linkBuy", "buy"}, std::pair{"btnMore", "home"}}) {
    SCOPED_TRACE(button);
    m_browser.urls.clear();
    click(&dialog, button);
    ASSERT_EQ(m_browser.urls.size(), 1);
    const QUrl url = m_browser.urls[0];
    // The query is removed so the address alone is compared; its items are checked one by one
    // below.
    EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(), m_service.siteUrl() + "entry");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("target")), q(target));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ref")), QStringLiteral("client_v0.0.1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("user")), q(kUser));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("session_id")), session);
  }
}

}  // namespace
