/*
 * Builds the frameless progress window, feeds the job's progress and finished signals into the bar
 * and status label, and maps the job's outcome to an exit status. The one button cancels while the
 * job runs and closes the window afterwards. Closing the window by any route cancels the job
 * first. The done signal is emitted once per finish, before any auto-close.
 */
#include "downloader/DownloaderWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

// Each step divides by 1024: 1536 gives "1.5 KB". Anything of 1024 MB or more stays in GB with two
// decimals.
QString formatBytes(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  const double kb = bytes / 1024.0;
  if (kb < 1024) return QStringLiteral("%1 KB").arg(kb, 0, 'f', 1);
  const double mb = kb / 1024.0;
  if (mb < 1024) return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
  return QStringLiteral("%1 GB").arg(mb / 1024.0, 0, 'f', 2);
}

// The job is parented to the window, so it is deleted with it. It is not started until start() is
// called.
DownloaderWindow::DownloaderWindow(const DownloadOptions& options, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint),
      m_options(options),
      m_job(new DownloadJob(QUrl(options.url), options.saveFile, this)) {
  setObjectName(QStringLiteral("DownloaderWindow"));
  setWindowTitle(options.caption.isEmpty() ? QStringLiteral("下载") : options.caption);
  setFixedSize(420, 120);
  setStyleSheet(QStringLiteral(
      "#DownloaderWindow { background: #f7f9fc; border: 1px solid #5b8bd0; }"
      "#title { background: #3f6fb5; color: white; font-weight: bold; padding: 6px 10px; }"
      "QProgressBar { border: 1px solid #9db4d8; border-radius: 3px; background: white;"
      "  text-align: center; height: 18px; }"
      "QProgressBar::chunk { background: #5b8bd0; }"
      "QPushButton { padding: 4px 18px; }"));

  m_title = new QLabel(windowTitle(), this);
  m_title->setObjectName(QStringLiteral("title"));
  m_title->setFixedHeight(32);
  m_bar = new QProgressBar(this);
  // A 0..0 range shows a busy indicator until a length is known.
  m_bar->setRange(0, 0);
  m_status = new QLabel(QStringLiteral("正在连接…"), this);
  m_button = new QPushButton(QStringLiteral("取消"), this);
  m_button->setObjectName(QStringLiteral("button"));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 14, 12);
  body->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addWidget(m_status, 1);
  row->addWidget(m_button);
  body->addLayout(row);
  body->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  outer->addWidget(m_title);
  outer->addLayout(body);

  connect(m_job, &DownloadJob::progress, this, &DownloaderWindow::_onProgress);
  connect(m_job, &DownloadJob::finished, this, &DownloaderWindow::_onFinished);
  connect(m_button, &QPushButton::clicked, this, &DownloaderWindow::_on_button_clicked);
}

void DownloaderWindow::start() {
  m_job->start();
}

int DownloaderWindow::exitStatus() const {
  // A job that is still running falls into the default branch, as does a failed one, and yields 1.
  switch (m_job->outcome()) {
    case DownloadJob::Outcome::Succeeded:
      return 0;
    case DownloadJob::Outcome::Cancelled:
      return 2;
    default:
      return 1;
  }
}

void DownloaderWindow::_onProgress(qint64 received, qint64 total, double bytesPerSecond) {
  QString text = formatBytes(received);
  if (total > 0) {
    // Scaling to 1000 keeps the value within int for large files. For example, 512 of 2048 bytes
    // gives 250. An unknown total (-1) leaves the bar busy and shows only the received bytes.
    if (m_bar->maximum() != 1000) m_bar->setRange(0, 1000);
    m_bar->setValue(static_cast<int>(received * 1000 / total));
    text += QStringLiteral(" / ") + formatBytes(total);
  }
  // The speed is truncated to whole bytes before formatting.
  text += QStringLiteral("    ") + formatBytes(static_cast<qint64>(bytesPerSecond)) +
          QStringLiteral("/s");
  m_status->setText(text);
}

void DownloaderWindow::_onFinished(DownloadJob::Outcome outcome) {
  m_button->setText(QStringLiteral("关闭"));
  if (outcome == DownloadJob::Outcome::Succeeded) {
    m_bar->setRange(0, 1000);
    m_bar->setValue(1000);
    m_status->setText(QStringLiteral("下载完成  ") + formatBytes(m_job->received()));
    // done is emitted before closing. The close is queued with a zero-delay timer so it runs after
    // this slot returns.
    if (m_options.autoClose) {
      emit done();
      QTimer::singleShot(0, this, &QWidget::close);
      return;
    }
  } else {
    // On failure with an unknown length, a fixed range ends the busy animation.
    if (m_bar->maximum() == 0) m_bar->setRange(0, 1000);
    m_status->setText(m_job->errorText());
  }
  emit done();
}

void DownloaderWindow::_on_button_clicked() {
  if (m_job->outcome() == DownloadJob::Outcome::Running)
    m_job->cancel();
  else
    close();
}

void DownloaderWindow::mousePressEvent(QMouseEvent* event) {
  // Only left presses inside the title strip start a system move. The window handle is checked
  // because it can be null.
  if (event->button() == Qt::LeftButton && m_title->geometry().contains(event->pos()) &&
      windowHandle())
    windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}

void DownloaderWindow::closeEvent(QCloseEvent* event) {
  // Closing the window while the transfer runs is a cancel: nothing partial stays behind.
  m_job->cancel();
  QWidget::closeEvent(event);
}
