#pragma once
// The borderless waiting panel shown over a window while a blocking job runs on a worker thread.
// The caller shows it with showPending and hides it (setVisible(false)) when the job has ended.
// User-interface thread only.

#include <QDialog>
#include <memory>

namespace Ui {
class PendingDialog;
}

class PendingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PendingDialog(QWidget* parent);
  ~PendingDialog() override;

  // Shows the text at once: the panel is shown, raised and made modal, and pending events run
  // once (user input excluded) so that it is painted before the caller starts waiting.
  void showPending(const QString& text);
  QString text() const;

 private:
  std::unique_ptr<Ui::PendingDialog> ui;
};
