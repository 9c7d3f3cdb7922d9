#pragma once
// The Upgrader's wizard: a small frameless, always-on-top window that runs one upgrade of a
// folder (check, download, scripts, install) and shows its progress. The whole upgrade runs in
// one timer slot on the GUI thread; the window stays responsive because the upgrader's cancel
// check and progress callback process pending events.

#include <QWidget>

#include "upgrader/logic/UpgradeSettings.h"

class QLabel;
class QProgressBar;
class QPushButton;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(const webtask::UpgradeSettings& settings, QWidget* parent = nullptr);

  // Set once the work has ended (the cancel button then reads "完成").
  bool isFinished() const { return m_finished; }

 protected:
  void mousePressEvent(class QMouseEvent* event) override;

 private slots:
  void _on_timerTimeout();
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnMinimize_clicked();
  void on_linkManu_clicked();

 private:
  // Runs the upgrade; false with the text to show in *message.
  bool _processUpgrade(QString* message);
  bool _runScript(const gt::core::String& setting, QString* message);
  void _showProgress(const QString& text);
  void _requestStop();

  webtask::UpgradeSettings m_settings;
  bool m_stop = false;
  bool m_finished = false;

  QWidget* m_background;
  QLabel* m_banner;
  QLabel* m_caption;
  QPushButton* m_btnClose;
  QPushButton* m_btnMinimize;
  QLabel* m_userCaption;
  QLabel* m_userSubCaption;
  QProgressBar* m_progressBar;
  QPushButton* m_linkManu;
  QLabel* m_lastInfo;
  QPushButton* m_btnCancel;
};
