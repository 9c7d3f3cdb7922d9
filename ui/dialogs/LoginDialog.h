#pragma once
// The modal login window: remembers the account name, optionally the password and the
// automatic-login choice in the configuration, logs in by itself once per program run when
// allowed, reports the service's refusal, and turns the refusal of an outdated client into an
// offer to upgrade. Created on the stack by the main window for one run. User-interface thread
// only.

#include <QDialog>
#include <memory>

namespace webtask {
class Client;
}

namespace Ui {
class LoginDialog;
}

class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  // client must not be null.
  LoginDialog(webtask::Client* client, bool allowAutoLogin, QWidget* parent);
  ~LoginDialog() override;

  // Configuration keys.
  static const char16_t* const KEY_USER_NAME;
  static const char16_t* const KEY_USER_PWD;
  static const char16_t* const KEY_AUTO_LOGIN;
  // The service's answer when the client is too old.
  static constexpr int CODE_CLIENT_TOO_OLD = 205;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnMinimize_clicked();
  void on_linkForgotPwd_clicked();
  void on_linkRegister_clicked();
  void on_btnLogin_clicked();
  void on_btnUpgrade_clicked();
  void on_checkBoxSavePwd_stateChanged(int state);

 private:
  // The site's page for target with "ref" for this client; no user or session.
  void _openSitePage(const char16_t* target);
  void _openReplyUrl(const QString& url);
  void _startSelfUpgrade();

  std::unique_ptr<Ui::LoginDialog> ui;
  bool m_wasMinimized = false;
  webtask::Client* m_client;
};
