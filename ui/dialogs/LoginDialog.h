#pragma once
// The modal login window: remembers the account name, optionally the password and the
// automatic-login choice in the configuration, logs in by itself once per program run when
// allowed, reports the service's refusal, and turns the refusal of an outdated client into an
// offer to upgrade. The login runs through the session on a worker: the window keeps painting
// and can be closed while it waits (the login is then given up), its button is disabled until
// the answer comes. A link opens the settings for the service's address. Created by the main
// window for one run (tests: on the stack). User-interface thread only.

#include <QDialog>
#include <functional>
#include <memory>

class ClientSession;

namespace Ui {
class LoginDialog;
}

class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  // The program's own upgrade, started over parent (the window's; this dialog has none).
  using Upgrade = std::function<void(QWidget* parent)>;

  // session must not be null.
  LoginDialog(ClientSession* session, bool allowAutoLogin, QWidget* parent);
  ~LoginDialog() override;

  // What the upgrade button and the accepted upgrade offer run; without it they do nothing.
  void setUpgrade(Upgrade upgrade) { m_upgrade = std::move(upgrade); }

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
  void on_linkService_clicked();
  void on_checkBoxSavePwd_stateChanged(int state);

 private:
  // The site's page for target with "ref" for this client; no user or session.
  void _openSitePage(const char16_t* target);
  void _openReplyUrl(const QString& url);
  void _startSelfUpgrade();
  void _onLoginDone(const QString& name, const QString& pwd, bool ok, int code,
                    const QString& error, const QString& message, const QString& url);

 public:
  // Whether a login is waiting for the service.
  bool isLoggingIn() const { return m_loginCall != 0; }
  void reject() override;

 private:
  std::unique_ptr<Ui::LoginDialog> ui;
  bool m_wasMinimized = false;
  ClientSession* m_session;
  Upgrade m_upgrade;
  quint64 m_loginCall = 0;
};
