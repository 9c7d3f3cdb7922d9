#pragma once
// Asks for a room's password (at most six characters) before joining. Built on the stack for one
// modal run. User-interface thread only.

#include <QDialog>
#include <memory>

namespace Ui {
class PasswordInputDialog;
}

class PasswordInputDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PasswordInputDialog(QWidget* parent);
  ~PasswordInputDialog() override;

  // Runs the dialog from an empty field; true with password() set when the user confirmed.
  bool inputPassword();
  const QString& password() const { return m_password; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnOK_clicked();
  void on_btnCancel_clicked();
  void on_btnClose_clicked();

 private:
  std::unique_ptr<Ui::PasswordInputDialog> ui;
  QString m_password;
};
