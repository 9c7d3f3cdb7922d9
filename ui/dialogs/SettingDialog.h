#pragma once
// The settings window: the Java executable (empty: detect automatically) and the Java start
// parameters, stored in the session's configuration. User-interface thread only.

#include <QDialog>
#include <memory>

namespace webtask {
class Client;
}

namespace Ui {
class SettingDialog;
}

class SettingDialog : public QDialog {
  Q_OBJECT

 public:
  static const char16_t* const KEY_JAVAW_PATH;

  // client must not be null.
  SettingDialog(webtask::Client* client, QWidget* parent);
  ~SettingDialog() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnDefaultJavawPath_clicked();
  void on_btnOK_clicked();

 private:
  std::unique_ptr<Ui::SettingDialog> ui;
  webtask::Client* m_client;
};
