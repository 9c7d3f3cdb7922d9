#pragma once
// What the window tests need of the main window's session: logging in through its login window
// and waiting for the account, each bounded. Test code only.

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/LoginDialog.h"

namespace windowtest {

// Logs in through the window's login window (typed in place of a player); true once the window
// shows with the account read.
inline bool logIn(MainWindow& window, const char* name, const char* pwd) {
  if (!uitest::waitFor([&] { return window.loginDialog() && window.loginDialog()->isVisible(); }))
    return false;
  LoginDialog* dialog = window.loginDialog();
  dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(QString::fromUtf8(name));
  dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(QString::fromUtf8(pwd));
  dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
  return uitest::waitFor([&] { return window.isVisible() && !window.currentUser().name.isEmpty(); },
                         20000);
}

// Reads the account again (after the reading under way, if any) and waits for its end; true
// when the account arrived.
inline bool refreshAccount(MainWindow& window) {
  ClientSession& session = window.session();
  if (session.userState() != UserState::LoggedIn) return false;
  bool done = false;
  bool ok = false;
  QMetaObject::Connection arrived =
      QObject::connect(&session, &ClientSession::accountChanged, [&](const webtask::User&) {
        done = true;
        ok = true;
      });
  QMetaObject::Connection failed = QObject::connect(
      &session, &ClientSession::pollFailed, [&](PollKind kind, const webtask::ServiceError&) {
        if (kind == PollKind::Account) done = true;
      });
  QMetaObject::Connection lost = QObject::connect(
      &session, &ClientSession::sessionLost, [&](const webtask::ServiceError&) { done = true; });
  // A reading under way may have left before what the case changed: a fresh one follows it.
  uitest::waitFor([&] { return !session.isPolling(PollKind::Account); }, 20000);
  done = false;
  ok = false;
  if (session.poll(PollKind::Account)) uitest::waitFor([&] { return done; }, 20000);
  QObject::disconnect(arrived);
  QObject::disconnect(failed);
  QObject::disconnect(lost);
  return ok;
}

// Waits until the window shows with the account read.
inline bool waitForAccount(MainWindow& window, int timeoutMs = 20000) {
  return uitest::waitFor([&] { return window.isVisible() && !window.currentUser().name.isEmpty(); },
                         timeoutMs);
}

}  // namespace windowtest
