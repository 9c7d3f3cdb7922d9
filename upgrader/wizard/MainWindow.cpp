/*
 * Builds a fixed 460x290 frameless, always-on-top wizard window and, shortly after construction,
 * runs the whole upgrade on the GUI thread: check, download, before-install script, install,
 * after-install script. Status text goes into the progress bar's format. The progress, cancel and
 * script callbacks call QApplication::processEvents, so the window repaints and button clicks can
 * set m_stop while the work blocks. When the run ends, the bar gives way to a result label, the
 * skip script runs whenever the upgrade returned false, and the cancel button reads "完成".
 */
#include "upgrader/wizard/MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/text/QtText.h"
#include "upgrader/logic/CommandScript.h"
#include "upgrader/logic/Upgrader.h"

// The pictures are compiled into this static library; the registration has to be pulled in by
// hand, or the linker drops it.
static void initResources() {
  Q_INIT_RESOURCE(upgrader);
}

namespace {

// Makes a flat 24x24 button whose icon and hover icon are both set through style sheet image
// rules.
QPushButton* iconButton(QWidget* parent, const char* name, const char* icon,
                        const char* hoverIcon) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(24, 24);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; image: url(%1); }"
                                       "QPushButton:hover { image: url(%2); }")
                            .arg(QString::fromLatin1(icon), QString::fromLatin1(hoverIcon)));
  return button;
}

}  // namespace

MainWindow::MainWindow(const webtask::UpgradeSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_settings(settings) {
  initResources();
  // The window itself stays transparent; the child m_background paints the white area with its
  // rounded border, so the corners outside the radius show through.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("升级向导"));
  setFixedSize(460, 290);

  m_background = new QWidget(this);
  m_background->setObjectName(QStringLiteral("widgetBackground"));
  m_background->setGeometry(0, 0, 460, 290);
  m_background->setStyleSheet(QStringLiteral(
      "#widgetBackground { background: #ffffff; border: 1px solid #2f5d9e; border-radius: 4px; }"
      "#labelCaption { color: white; font-weight: bold; }"
      "#labelUserCaption { color: #1f3f6e; font-size: 20px; font-weight: bold; }"
      "#labelUserSubCaption { color: #5a6b80; }"
      "#labelLastInfo { color: #1f3f6e; }"
      "#linkManu { border: none; color: #2f6fd0; text-decoration: underline; text-align: left; }"
      "QProgressBar { border: 1px solid #9db4d8; border-radius: 3px; background: #f3f6fb;"
      "  text-align: center; height: 20px; }"
      "QProgressBar::chunk { background: #4d86d6; }"
      "#btnCancel { padding: 4px 22px; }"));

  m_banner = new QLabel(m_background);
  m_banner->setObjectName(QStringLiteral("imgBanner"));
  m_banner->setGeometry(1, 1, 458, 96);
  m_banner->setPixmap(QPixmap(QStringLiteral(":/resources/upgrade.png")));
  m_banner->setScaledContents(true);

  m_caption = new QLabel(QStringLiteral("升级向导"), m_background);
  m_caption->setObjectName(QStringLiteral("labelCaption"));
  m_caption->setGeometry(12, 6, 200, 22);

  m_btnMinimize = iconButton(m_background, "btnMinimize", ":/resources/icon_minimize.png",
                             ":/resources/icon_minimize_dark.png");
  m_btnMinimize->move(400, 4);
  m_btnClose = iconButton(m_background, "btnClose", ":/resources/icon_close.png",
                          ":/resources/icon_close_dark.png");
  m_btnClose->move(428, 4);

  m_userCaption = new QLabel(QStringLiteral("产品升级"), m_background);
  m_userCaption->setObjectName(QStringLiteral("labelUserCaption"));
  m_userCaption->setGeometry(24, 108, 412, 30);
  m_userSubCaption = new QLabel(QStringLiteral("将文件同步到最新版本"), m_background);
  m_userSubCaption->setObjectName(QStringLiteral("labelUserSubCaption"));
  m_userSubCaption->setGeometry(24, 140, 412, 20);

  // The progress bar and m_lastInfo share nearly the same place; only one is shown at a time: the
  // bar during the run and the label after it.
  m_progressBar = new QProgressBar(m_background);
  m_progressBar->setObjectName(QStringLiteral("progressBar"));
  m_progressBar->setGeometry(24, 176, 412, 22);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_lastInfo = new QLabel(QStringLiteral("info"), m_background);
  m_lastInfo->setObjectName(QStringLiteral("labelLastInfo"));
  m_lastInfo->setGeometry(24, 170, 412, 34);
  m_lastInfo->setWordWrap(true);
  m_lastInfo->hide();

  m_linkManu = new QPushButton(QStringLiteral("如果失败请点此手动下载"), m_background);
  m_linkManu->setObjectName(QStringLiteral("linkManu"));
  m_linkManu->setFlat(true);
  m_linkManu->setCursor(Qt::PointingHandCursor);
  m_linkManu->setGeometry(24, 244, 260, 24);
  m_btnCancel = new QPushButton(QStringLiteral("取消"), m_background);
  m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
  m_btnCancel->setGeometry(346, 242, 90, 28);

  if (!settings.caption.isEmpty()) m_userCaption->setText(toQString(settings.caption));
  // The manual-download link appears only with a manual URL, which its tooltip shows.
  if (!settings.manualUrl.isEmpty()) {
    m_linkManu->setToolTip(toQString(settings.manualUrl));
  } else {
    m_linkManu->hide();
  }

  connect(m_btnClose, &QPushButton::clicked, this, &MainWindow::on_btnClose_clicked);
  connect(m_btnCancel, &QPushButton::clicked, this, &MainWindow::on_btnCancel_clicked);
  connect(m_btnMinimize, &QPushButton::clicked, this, &MainWindow::on_btnMinimize_clicked);
  connect(m_linkManu, &QPushButton::clicked, this, &MainWindow::on_linkManu_clicked);
  // The upgrade starts from the event loop 100 ms later, so the window shown in main can paint
  // before the blocking work begins.
  QTimer::singleShot(100, this, &MainWindow::_on_timerTimeout);
}

// The upgrade holds the GUI thread, so events are processed here at once; otherwise the new text
// would only appear when the run ends.
void MainWindow::_showProgress(const QString& text) {
  m_progressBar->setFormat(text);
  QApplication::processEvents();
}

bool MainWindow::_runScript(const gt::core::String& setting, QString* message) {
  webtask::CommandScript script;
  script.status = [this](const gt::core::String& text) { _showProgress(toQString(text)); };
  // Asked once a second while the script file cannot be written; processing events lets the close
  // or cancel buttons set m_stop, which gives up that wait.
  script.cancelled = [this]() {
    QApplication::processEvents();
    return m_stop;
  };
  gt::core::String error;
  if (!script.run(setting, m_settings.dir, &error)) {
    *message = toQString(error);
    return false;
  }
  return true;
}

bool MainWindow::_processUpgrade(QString* message) {
  webtask::Upgrader upgrader(gt::net::URL(m_settings.upgradeUrl), m_settings.dir);
  // Lets pending clicks run, then cancels the upgrader's work and closes the window once m_stop is
  // set.
  upgrader.cancelCheck = [this](bool& cancel) {
    QApplication::processEvents();
    if (m_stop) {
      cancel = true;
      close();
    }
  };
  // The maximum is the file count, so the value counts finished files. With 4 files the value is 0
  // to 3 before each file and 4 at the end, which fills the bar. The size shows in whole KB: 1536
  // bytes shows as 1KB.
  upgrader.progress = [this](const webtask::FileInfoList& list, int index) {
    m_progressBar->setMaximum(list.count());
    m_progressBar->setValue(index);
    if (index < list.count()) {
      const webtask::FileInfo& info = list[index];
      _showProgress(QStringLiteral("正在下载 [%1/%2] %3 (%4KB)")
                        .arg(index + 1)
                        .arg(list.count())
                        .arg(toQString(info.path))
                        .arg(info.length / 1024));
    } else {
      _showProgress(QStringLiteral("下载完毕"));
    }
  };
  // Prefixes "错误: " to the upgrader's reason and returns false, so each failing step ends in one
  // return.
  auto fail = [&](const gt::core::String& reason) {
    *message = QStringLiteral("错误: ") + toQString(reason);
    return false;
  };

  _showProgress(QStringLiteral("正在校验文件列表..."));
  webtask::FileInfoList list;
  if (!upgrader.check(&list)) return fail(upgrader.errorMessage());
  // An up-to-date folder counts as false: the message is set and the link hidden, and
  // _on_timerTimeout then runs the skip script.
  if (list.isEmpty()) {
    m_linkManu->hide();
    *message = QStringLiteral("当前版本已经是最新");
    return false;
  }
  _showProgress(QStringLiteral("正在下载更新..."));
  if (!upgrader.download(list)) return fail(upgrader.errorMessage());
  // Runs only after every file is staged and verified and before any file is copied; a script
  // failure stops before install.
  if (!_runScript(m_settings.runBeforeInstall, message)) return false;
  _showProgress(QStringLiteral("正在安装更新..."));
  if (!upgrader.install(list)) return fail(upgrader.errorMessage());
  if (!_runScript(m_settings.runAfterInstall, message)) return false;
  // The last progress call set the maximum to the file count, so this fills the bar.
  m_progressBar->setValue(m_progressBar->maximum());
  *message = QStringLiteral("更新完成");
  return true;
}

void MainWindow::_on_timerTimeout() {
  QString message;
  const bool ok = _processUpgrade(&message);
  m_progressBar->hide();
  m_lastInfo->setText(message);
  m_lastInfo->show();
  if (ok) {
    m_linkManu->hide();
  } else {
    QString scriptError;
    // A failing skip script's message replaces the upgrade's result; a successful one leaves it.
    if (!_runScript(m_settings.runSkip, &scriptError)) m_lastInfo->setText(scriptError);
  }
  // After this the button still calls _requestStop, which now only closes the finished window.
  m_btnCancel->setText(QStringLiteral("完成"));
  m_finished = true;
}

void MainWindow::_requestStop() {
  // m_stop is set before close so that a cancel check running inside processEvents sees it and
  // stops the upgrader.
  m_stop = true;
  close();
}

void MainWindow::on_btnClose_clicked() {
  _requestStop();
}

void MainWindow::on_btnCancel_clicked() {
  _requestStop();
}

void MainWindow::on_btnMinimize_clicked() {
  showMinimized();
}

void MainWindow::on_linkManu_clicked() {
  QDesktopServices::openUrl(QUrl(toQString(m_settings.manualUrl)));
  // The window is not closed here: during a run it closes at the upgrader's next cancel check;
  // once the run is over nothing reads m_stop, so it stays open.
  m_stop = true;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // A left press that reaches the window starts a move through the window system; windowHandle is
  // checked because it can be null.
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}
