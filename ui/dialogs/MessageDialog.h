#pragma once
// The program's one message box, in its own frameless style: information, success, warning and
// a yes/no question. Each call sets the caption and the text and runs the box modally. The
// texts are shown as plain text, as they often come from the service; only the program's own
// about box is rich, and its link goes through the program's checked opener. User-interface
// thread only.

#include <QDialog>
#include <memory>

namespace Ui {
class MessageDialog;
}

class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MessageDialog(QWidget* parent);
  ~MessageDialog() override;

  void showInformation(const QString& caption, const QString& text);
  // An information box whose text is the program's own rich text (never the service's).
  void showRichInformation(const QString& caption, const QString& richText);
  void showSuccess(const QString& caption, const QString& text);
  void showWarning(const QString& caption, const QString& text);
  // True exactly when the user answered "是".
  bool askQuestion(const QString& caption, const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btn_1_clicked();
  void on_btn_2_clicked();
  void on_btnClose_clicked();

 private:
  // One modal run with the icon picture (a name under ":/resources/").
  int _run(const char* icon, const QString& caption, const QString& text, bool question);

  std::unique_ptr<Ui::MessageDialog> ui;
};
