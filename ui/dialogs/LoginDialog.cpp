/*
 * Drives the login window. The constructor fills the fields from the configuration and may
 * schedule an automatic login. The login button sends one login through the session and keeps its
 * call id, and the reply lands in _onLoginDone, which either reports the refusal or stores the
 * name, password and auto-login choice and accepts. m_loginCall is nonzero while a login waits;
 * reject and the destructor cancel it, and the login button ignores clicks while it is set.
 */
#include "ui/dialogs/LoginDialog.h"

#include <QTimer>

#include "core/lang/Assert.h"
#include "core/lang/Base64.h"
#include "core/lang/Binary.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_LoginDialog.h"
#include "webtask/api/Client.h"
#include "webtask/api/ServiceError.h"

using gt::core::String;

const char16_t* const LoginDialog::KEY_USER_NAME = u"user.name";
const char16_t* const LoginDialog::KEY_USER_PWD = u"user.pwd";
const char16_t* const LoginDialog::KEY_AUTO_LOGIN = u"user.auto_login";

LoginDialog::LoginDialog(ClientSession* session, bool allowAutoLogin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      ui(new Ui::LoginDialog),
      m_session(session) {
  GT_ASSERT(m_session);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->btnUpgrade->setText(toQString(webtask::ApiClient::CLIENT_VERSION));

  gt::util::Properties& properties = m_session->client().properties();
  ui->editUser->setText(toQString(properties.get(KEY_USER_NAME)));
  const String storedPwd = properties.get(KEY_USER_PWD);
  if (!storedPwd.isEmpty())
    ui->editPwd->setText(toQString(String::fromUtf8(gt::core::Base64::decode(storedPwd))));
  if (!ui->editUser->text().isEmpty()) {
    // With a remembered account, save-password follows whether a password was stored.
    ui->checkBoxSavePwd->setChecked(!ui->editPwd->text().isEmpty());
    ui->checkBoxAutoLogin->setChecked(properties.get(KEY_AUTO_LOGIN).toLower() == u"true");
    // Called directly because setChecked emits no change when the box already had that state, and
    // auto-login must still follow save-password.
    on_checkBoxSavePwd_stateChanged(0);
  } else {
    // A run with no stored account starts with both boxes ticked.
    ui->checkBoxSavePwd->setChecked(true);
    ui->checkBoxAutoLogin->setChecked(true);
  }
  (ui->editUser->text().isEmpty() ? ui->editUser : ui->editPwd)->setFocus();

  if (allowAutoLogin && !ui->editUser->text().isEmpty() && !ui->editPwd->text().isEmpty() &&
      ui->checkBoxSavePwd->isChecked() && ui->checkBoxAutoLogin->isChecked()) {
    // Deferred to the event loop so that the login starts after construction; it needs a
    // remembered name and password and both boxes ticked.
    QTimer::singleShot(1, this, &LoginDialog::on_btnLogin_clicked);
  }
}

LoginDialog::~LoginDialog() {
  // A login still waiting is cancelled so that its answer never reaches a destroyed dialog.
  if (m_loginCall != 0) m_session->cancel(m_loginCall);
}

void LoginDialog::on_checkBoxSavePwd_stateChanged(int) {
  const bool save = ui->checkBoxSavePwd->isChecked();
  ui->checkBoxAutoLogin->setEnabled(save);
  // Unticking save also unticks auto-login, which the constructor only honours together with a
  // saved password.
  if (!save) ui->checkBoxAutoLogin->setChecked(false);
}

void LoginDialog::on_btnLogin_clicked() {
  // A second click while a login waits does nothing.
  if (m_loginCall != 0) return;
  const QString name = ui->editUser->text();
  const QString pwd = ui->editPwd->text();
  if (name.isEmpty() || pwd.isEmpty()) {
    MessageDialog(this).showInformation(QStringLiteral("提示"),
                                        QStringLiteral("请输入正确的帐户和密码。"));
    return;
  }
  ui->btnLogin->setEnabled(false);
  ui->btnLogin->setText(QStringLiteral("正在登录……"));
  m_loginCall = m_session->login(
      fromQString(name), fromQString(pwd), [this, name, pwd](const ServiceResult<LoginReply>& r) {
        m_loginCall = 0;
        // A refusal's own words (an outdated client's, say) are the error's detail.
        _onLoginDone(name, pwd, r.ok(), r.error.code(), toQString(r.error.text()),
                     toQString(r.ok() ? r.value.message : r.error.detail()),
                     toQString(r.value.url));
      });
}

void LoginDialog::_onLoginDone(const QString& name, const QString& pwd, bool ok, int code,
                               const QString& error, const QString& message, const QString& url) {
  ui->btnLogin->setEnabled(true);
  ui->btnLogin->setText(QStringLiteral("登录"));
  if (!ok) {
    // An outdated client is offered the upgrade with the service's own message; any other refusal
    // shows the error text.
    if (code == CODE_CLIENT_TOO_OLD) {
      if (MessageDialog(this).askQuestion(QStringLiteral("版本更新"),
                                          message + QStringLiteral("\r\n\r\n是否立即更新？"))) {
        _startSelfUpgrade();
      }
    } else {
      MessageDialog(this).showWarning(QStringLiteral("登录失败"), error);
    }
    // The reply's URL is opened after a refusal as well as after a success.
    _openReplyUrl(url);
    return;
  }
  _openReplyUrl(url);
  if (!message.isEmpty()) MessageDialog(this).showInformation(QStringLiteral("提示"), message);
  gt::util::Properties& properties = m_session->client().properties();
  properties.set(KEY_USER_NAME, fromQString(name));
  if (!ui->checkBoxSavePwd->isChecked()) {
    // Unticking save erases any stored password; the auto-login key stays, but without a password
    // the constructor never logs in by itself.
    properties.set(KEY_USER_PWD, String());
  } else {
    properties.set(KEY_USER_PWD, gt::core::Base64::encode(fromQString(pwd).toUtf8()));
    properties.set(KEY_AUTO_LOGIN, ui->checkBoxAutoLogin->isChecked() ? u"true" : u"false");
  }
  accept();
}

void LoginDialog::reject() {
  // A login still on its way is given up: its answer never reaches a closed window.
  if (m_loginCall != 0) {
    m_session->cancel(m_loginCall);
    m_loginCall = 0;
    // The session is logged out as well, and the button restored, before the dialog closes.
    m_session->logout();
    ui->btnLogin->setEnabled(true);
    ui->btnLogin->setText(QStringLiteral("登录"));
  }
  QDialog::reject();
}

void LoginDialog::on_linkService_clicked() {
  SettingDialog dialog(&m_session->client(), this);
  // A changed service address is applied to the session only when the settings are accepted.
  if (dialog.exec() == QDialog::Accepted) m_session->applyServiceAddress();
}

void LoginDialog::_openReplyUrl(const QString& url) {
  // Opened without a click: the opener takes http(s) pages only, never a file or a program.
  if (!url.isEmpty()) servicepages::openInBrowser(url);
}

void LoginDialog::_openSitePage(const char16_t* target) {
  // These pages are for somebody without a session: they carry no user and no session.
  gt::net::URL page = servicepages::sitePage(m_session->client(), target);
  // The ref parameter is appended to the query that sitePage built.
  page.query += u"&ref=" + servicepages::clientRef();
  servicepages::openInBrowser(page);
}

void LoginDialog::on_linkForgotPwd_clicked() {
  _openSitePage(u"forgot");
}

void LoginDialog::on_linkRegister_clicked() {
  _openSitePage(u"reg");
}

void LoginDialog::on_btnUpgrade_clicked() {
  _startSelfUpgrade();
}

void LoginDialog::_startSelfUpgrade() {
  if (m_upgrade) m_upgrade(this);
}

void LoginDialog::on_btnClose_clicked() {
  reject();
}

void LoginDialog::on_btnMinimize_clicked() {
  showMinimized();
  // Remembered for repaintAfterRestore, which changeEvent runs on the next window change.
  m_wasMinimized = true;
}

void LoginDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void LoginDialog::changeEvent(QEvent* event) {
  repaintAfterRestore(this, event, &m_wasMinimized);
  QDialog::changeEvent(event);
}
