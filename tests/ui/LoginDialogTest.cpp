// The login window against a real service: what reaches the service, what the configuration
// keeps after each outcome, the remembered-account boxes, automatic login, the offer to upgrade
// an outdated client, and the site links that carry no session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/server/E2eSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/SelfUpgrade.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace {

namespace fs = std::filesystem;
using gt::core::String;

const char* const kUser = "alice";
const char* const kPassword = "秘密pass1";  // not ASCII: the stored form is Base64 of UTF-8
const char* const kAskForBoth = "请输入正确的帐户和密码。";

QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

std::string base64(const char* utf8) {
  return QByteArray(utf8).toBase64().toStdString();
}

template <typename T>
T* child(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Types into the two fields as a user would, replacing what they held.
void typeAccount(QWidget* dialog, const QString& name, const QString& password) {
  for (auto [field, text] : {std::pair{"editUser", name}, std::pair{"editPwd", password}}) {
    QLineEdit* edit = child<QLineEdit>(dialog, field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    uitest::typeText(edit, text);
  }
}

void click(QWidget* dialog, const char* button) {
  QTest::mouseClick(child<QAbstractButton>(dialog, button), Qt::LeftButton);
}

class LoginDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { startService({}); }

  void startService(const std::vector<std::string>& args) {
    m_session.reset();
    m_client.reset();
    m_folders.reset();
    m_service = std::make_unique<uitest::Service>();
    ASSERT_TRUE(m_service->start(args)) << m_service->output();
    ASSERT_TRUE(m_service->addUser(kUser, kPassword, "爱丽丝"));
    m_folders = std::make_unique<uitest::ClientFolders>(*m_service);
  }
  // The session, built once the configuration holds what the case needs.
  webtask::Client& client() {
    if (!m_client)
      m_client = std::make_unique<webtask::Client>(String::fromUtf8(m_folders->dataDir()),
                                                   String::fromUtf8(m_folders->appDir()));
    return *m_client;
  }
  // The session the dialog logs in through, over client().
  ClientSession& session() {
    if (!m_session) m_session = std::make_unique<ClientSession>(&client());
    return *m_session;
  }
  // What the service answers this login, asked here directly: its code and its own words.
  std::pair<int, QString> answerTo(const char* name, const char* pwd) {
    webtask::ApiClient probe(client().apiAddress());
    probe.login(String::fromUtf8(name), String::fromUtf8(pwd), nullptr, nullptr);
    return {probe.errorCode(), toQString(probe.errorMessage())};
  }
  // What the configuration file holds now, read afresh.
  std::string stored(const char* key) const {
    gt::util::Properties file(String::fromUtf8(m_folders->dataDir()) + u"/" +
                              webtask::Client::CONFIG_FILE);
    return file.get(String::fromUtf8(key)).toStdString();
  }
  void remember(const char* name, const std::string& pwd, const char* autoLogin) {
    m_folders->setConfig("user.name", name);
    m_folders->setConfig("user.pwd", pwd);
    m_folders->setConfig("user.auto_login", autoLogin);
  }
  // The page a login reply names: the service sends it with every reply, so it shows that a
  // login call was made.
  QUrl replyPage() const { return QUrl(m_service->downloadUrl() + QStringLiteral("upgrade/")); }

  std::unique_ptr<uitest::Service> m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  std::unique_ptr<webtask::Client> m_client;
  std::unique_ptr<ClientSession> m_session;
  uitest::UrlRecorder m_browser;
  uitest::ModalAnswerer m_answers;
};

TEST_F(LoginDialogTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* name;
    const char* password;
  } cases[] = {{"", ""}, {kUser, ""}, {"", kPassword}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    LoginDialog dialog(&session(), false, nullptr);
    m_answers.seen.clear();
    m_answers.act([&](QWidget* d) {
      typeAccount(d, q(c.name), q(c.password));
      click(d, "btnLogin");
    });
    m_answers.click(QStringLiteral("btn_2"));
    // Back at the form, which kept what was typed.
    m_answers.act([&](QWidget* d) {
      EXPECT_EQ(child<QLineEdit>(d, "editUser")->text(), q(c.name));
      EXPECT_EQ(child<QLineEdit>(d, "editPwd")->text(), q(c.password));
      click(d, "btnClose");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(m_answers.pending(), 0);
    // A refusal of the service would have shown a second box and opened the reply's page.
    ASSERT_EQ(m_answers.seen.size(), 3u);
    EXPECT_EQ(m_answers.seen[1].className, QStringLiteral("MessageDialog"));
    EXPECT_EQ(m_answers.seen[1].caption, QStringLiteral("提示"));
    EXPECT_EQ(m_answers.seen[1].text, q(kAskForBoth));
    EXPECT_TRUE(m_browser.urls.isEmpty());
    EXPECT_TRUE(client().apiClient().sessionId().isEmpty());
  }
}

TEST_F(LoginDialogTest, WrongPasswordIsReportedAndNothingIsStored) {
  remember("bob", base64("bobpwd"), "true");
  LoginDialog dialog(&session(), false, nullptr);
  m_answers.act([](QWidget* d) {
    typeAccount(d, q(kUser), QStringLiteral("wrong"));
    click(d, "btnLogin");
  });
  m_answers.click(QStringLiteral("btn_2"));
  m_answers.act([](QWidget* d) {
    EXPECT_EQ(child<QLineEdit>(d, "editUser")->text(), q(kUser));
    EXPECT_EQ(child<QLineEdit>(d, "editPwd")->text(), QStringLiteral("wrong"));
    click(d, "btnClose");
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  ASSERT_EQ(m_answers.seen.size(), 3u);
  EXPECT_EQ(m_answers.seen[1].caption, QStringLiteral("登录失败"));
  const QString message = answerTo(kUser, "wrong").second;
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(m_answers.seen[1].text, message);
  EXPECT_EQ(stored("user.name"), "bob");
  EXPECT_EQ(stored("user.pwd"), base64("bobpwd"));
  EXPECT_EQ(stored("user.auto_login"), "true");
  EXPECT_TRUE(client().apiClient().sessionId().isEmpty());
  // A plain refusal names no page: nothing is opened.
  EXPECT_TRUE(m_browser.urls.isEmpty());
}

TEST_F(LoginDialogTest, SuccessStoresTheAccountAfterTheBoxes) {
  // The remembered account is another one; "TRUE" marks an automatic-login value left alone.
  const struct {
    const char* name;
    bool savePwd;
    bool autoLogin;
    std::string pwd;
    const char* autoLoginStored;
  } cases[] = {
      {"both boxes", true, true, base64(kPassword), "true"},
      {"password only", true, false, base64(kPassword), "false"},
      {"no password", false, false, "", "TRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remember("bob", base64("bobpwd"), "TRUE");
    m_session.reset();
    m_client.reset();
    m_browser.urls.clear();
    m_answers.seen.clear();
    LoginDialog dialog(&session(), false, nullptr);
    m_answers.act([&](QWidget* d) {
      auto* save = child<QCheckBox>(d, "checkBoxSavePwd");
      auto* autoLogin = child<QCheckBox>(d, "checkBoxAutoLogin");
      EXPECT_TRUE(save->isChecked());
      EXPECT_TRUE(autoLogin->isChecked());
      typeAccount(d, q(kUser), q(kPassword));
      if (!c.savePwd) {
        QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(6, save->height() / 2));
        EXPECT_FALSE(autoLogin->isEnabled());
        EXPECT_FALSE(autoLogin->isChecked());
      } else if (!c.autoLogin) {
        QTest::mouseClick(autoLogin, Qt::LeftButton, {}, QPoint(6, autoLogin->height() / 2));
      }
      EXPECT_EQ(save->isChecked(), c.savePwd);
      EXPECT_EQ(autoLogin->isChecked(), c.autoLogin);
      click(d, "btnLogin");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // A plain success carries no message and no page: no box, nothing opened.
    EXPECT_EQ(m_answers.seen.size(), 1u);
    EXPECT_FALSE(client().apiClient().sessionId().isEmpty());
    EXPECT_TRUE(m_browser.urls.isEmpty());
    EXPECT_EQ(stored("user.name"), kUser);
    EXPECT_EQ(stored("user.pwd"), c.pwd);
    EXPECT_EQ(stored("user.auto_login"), c.autoLoginStored);
  }
}

TEST_F(LoginDialogTest, RememberedNameWithoutPasswordOffersNoAutomaticLogin) {
  remember(kUser, "", "true");
  LoginDialog dialog(&session(), true, nullptr);
  dialog.show();
  EXPECT_EQ(child<QLineEdit>(&dialog, "editUser")->text(), q(kUser));
  EXPECT_TRUE(child<QLineEdit>(&dialog, "editPwd")->text().isEmpty());
  EXPECT_FALSE(child<QCheckBox>(&dialog, "checkBoxSavePwd")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(&dialog, "checkBoxAutoLogin")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(&dialog, "checkBoxAutoLogin")->isEnabled());
  uitest::spin(300);
  EXPECT_TRUE(m_answers.seen.empty());
  EXPECT_TRUE(client().apiClient().sessionId().isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(LoginDialogTest, AutomaticLoginOnlyOnTheFirstDialog) {
  remember(kUser, base64(kPassword), "True");
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "first dialog" : "second dialog");
    m_answers.seen.clear();
    LoginDialog dialog(&session(), allowed, nullptr);
    EXPECT_TRUE(child<QCheckBox>(&dialog, "checkBoxSavePwd")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&dialog, "checkBoxAutoLogin")->isChecked());
    // Shown without a modal run of its own: nothing is there for the answerer to meet.
    dialog.show();
    if (allowed) {
      EXPECT_TRUE(uitest::waitFor([&] { return dialog.result() == QDialog::Accepted; }));
      EXPECT_FALSE(client().apiClient().sessionId().isEmpty());
      EXPECT_TRUE(m_answers.seen.empty());
      client().logout();
    } else {
      uitest::spin(300);
      EXPECT_TRUE(m_answers.seen.empty());
      EXPECT_TRUE(client().apiClient().sessionId().isEmpty());
      EXPECT_TRUE(dialog.isVisible());
    }
  }
}

TEST_F(LoginDialogTest, OutdatedClientIsOfferedTheUpgrade) {
  startService({"--min-client-version", "9.9.9"});
  // A stand-in upgrade helper that records its arguments.
  const std::string upgrader = m_folders->appDir() + "/Upgrader";
  const std::string record = m_folders->appDir() + "/upgrader-args.txt";
  fs::remove(upgrader);
  std::ofstream(upgrader) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << record << "'\n";
  chmod(upgrader.c_str(), 0755);

  for (const char* answer : {"btnClose", "btn_2", "btn_1"}) {
    SCOPED_TRACE(answer);
    m_answers.seen.clear();
    LoginDialog dialog(&session(), false, nullptr);
    // As the main window sets it up.
    dialog.setUpgrade([this](QWidget* over) { selfupgrade::start(client(), over); });
    m_answers.act([](QWidget* d) {
      typeAccount(d, q(kUser), q(kPassword));
      click(d, "btnLogin");
    });
    m_answers.click(QString::fromLatin1(answer));
    m_answers.click(QStringLiteral("btnClose"));
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_EQ(m_answers.seen.size(), 3u);
    EXPECT_EQ(m_answers.seen[1].caption, QStringLiteral("版本更新"));
    const auto [code, message] = answerTo(kUser, kPassword);
    EXPECT_EQ(code, 205);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(m_answers.seen[1].text, message + QStringLiteral("\r\n\r\n是否立即更新？"));
    EXPECT_EQ(fs::exists(record), std::string(answer) == "btn_1");
  }
  std::ifstream in(record);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-upgrade-url=" + replyPage().toString().toStdString());
  EXPECT_EQ(args[1], "-caption=应用升级");
  EXPECT_TRUE(client().apiClient().sessionId().isEmpty());
  EXPECT_EQ(stored("user.name"), "");
}

TEST_F(LoginDialogTest, SiteLinksCarryTheClientButNoSession) {
  LoginDialog dialog(&session(), false, nullptr);
  dialog.show();
  for (auto [link, target] :
       {std::pair{"linkForgotPwd", "forgot"}, std::pair{"linkRegister", "reg"}}) {
    SCOPED_TRACE(link);
    m_browser.urls.clear();
    click(&dialog, link);
    ASSERT_EQ(m_browser.urls.size(), 1);
    EXPECT_EQ(
        m_browser.urls[0].toString(QUrl::FullyEncoded),
        m_service->siteUrl() + QStringLiteral("entry?target=%1&ref=client_v0.0.1").arg(target));
  }
  EXPECT_TRUE(m_answers.seen.empty());
}

}  // namespace

namespace {

// A service that is not there is named in the failure, with why, in place of a bare code.
TEST_F(LoginDialogTest, AnAbsentServiceIsNamedInTheFailure) {
  const std::string address = "127.0.0.1:" + std::to_string(testing_http::closedPort());
  m_folders->setConfig("server.api", "http://" + address + "/user_api/");
  LoginDialog dialog(&session(), false, nullptr);
  m_answers.act([](QWidget* d) {
    typeAccount(d, q(kUser), q(kPassword));
    click(d, "btnLogin");
  });
  m_answers.click(QStringLiteral("btn_2"));
  m_answers.act([](QWidget* d) { click(d, "btnClose"); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  ASSERT_EQ(m_answers.seen.size(), 3u);
  EXPECT_EQ(m_answers.seen[1].caption, QStringLiteral("登录失败"));
  EXPECT_EQ(m_answers.seen[1].text,
            QStringLiteral("无法连接服务器 %1：连接被拒绝").arg(QString::fromStdString(address)));
}

TEST_F(LoginDialogTest, TheServiceLinkSetsTheAddressTheNextLoginUses) {
  // An address where nothing listens: the next login is refused there, without a restart.
  const int port = e2e::freeTcpPort();
  const QString api = QStringLiteral("http://127.0.0.1:%1/user_api/").arg(port);
  LoginDialog dialog(&session(), false, nullptr);
  // The settings run over the login window and are answered next; once they close, the login
  // window is the active dialog again and takes the following answer. Logging in from the first
  // answer instead would race the answerer, which may see the login window come back before the
  // refusal's box.
  m_answers.act([&](QWidget* d) { click(d, "linkService"); });
  m_answers.act([&](QWidget* settings) {
    child<QLineEdit>(settings, "lineEditServerApi")->setText(api);
    click(settings, "btnOK");
  });
  m_answers.act([&](QWidget* d) {
    typeAccount(d, q(kUser), q(kPassword));
    click(d, "btnLogin");
  });
  QString refusal;
  m_answers.act([&](QWidget* box) {
    if (auto* info = box->findChild<QLabel*>(QStringLiteral("labelInfo"))) refusal = info->text();
    click(box, "btn_2");
  });
  m_answers.click(QStringLiteral("btnClose"));
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(m_answers.pending(), 0);
  EXPECT_EQ(stored("server.api"), api.toStdString());
  EXPECT_EQ(refusal, QStringLiteral("无法连接服务器 127.0.0.1:%1：连接被拒绝").arg(port));
  EXPECT_TRUE(session().sessionId().isEmpty());
}

}  // namespace
