#pragma once
// The account window: account name, display name, coins and cards, with links to buy, to rename
// (spending a rename card) and to switch the account. User-interface thread only.

#include <QDialog>
#include <functional>
#include <memory>

class ClientSession;

namespace webtask {
struct User;
}

namespace Ui {
class UserDialog;
}

class UserDialog : public QDialog {
  Q_OBJECT

 public:
  // session must not be null; switchAccount asks and switches the account, true when it did.
  UserDialog(ClientSession* session, std::function<bool()> switchAccount, QWidget* parent);
  ~UserDialog() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_linkLogout_clicked();
  void on_btnRefresh_clicked();
  void on_linkBuy_clicked();
  void on_btnMore_clicked();
  void on_linkModifyNick_clicked();

 private:
  // Reads the account again through the main window and shows it.
  // Asks for the account again; the dialog follows when it arrives.
  void _refresh();
  void _show(const webtask::User& user);

  std::unique_ptr<Ui::UserDialog> ui;
  ClientSession* m_session;
  std::function<bool()> m_switchAccount;
};
