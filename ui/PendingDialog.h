#pragma once
// The borderless waiting panel shown over a window while work runs on a worker thread (or the game
// starts). The caller shows it with showPending and hides it (setVisible(false)) when the work has
// ended; meanwhile the event loop turns as usual and user input waits behind the modal panel.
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

  // Shows the text: the panel is centred over its parent's window, made modal, shown and raised.
  void showPending(const QString& text);
  QString text() const;

 private:
  std::unique_ptr<Ui::PendingDialog> ui;
};
