#pragma once
// Asks for a new display name (at most 32 characters). One modal run per inputNick call.
// User-interface thread only.

#include <QDialog>
#include <memory>

namespace Ui {
class ChangeNickDialog;
}

class ChangeNickDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ChangeNickDialog(QWidget* parent);
  ~ChangeNickDialog() override;

  // Clears the field and runs the dialog; true with the text kept when the user confirmed.
  bool inputNick();
  QString nick() const { return m_nick; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnOK_clicked();
  void on_btnCancel_clicked();
  void on_btnClose_clicked();

 private:
  std::unique_ptr<Ui::ChangeNickDialog> ui;
  QString m_nick;
};
