#pragma once

#include <QWidget>

#include "downloader/DownloadJob.h"
#include "downloader/DownloadOptions.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The download helper's only window: the caption in a title strip, a progress bar, the bytes
// and speed, and one button that cancels while running and closes afterwards. Frameless; a
// press in the title strip moves it. Owns the job.
class DownloaderWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DownloaderWindow(const DownloadOptions& options, QWidget* parent = nullptr);

  // Starts the transfer. When it ends: with auto-close and success the window closes itself;
  // otherwise it shows the outcome until the user closes it.
  void start();

  DownloadJob::Outcome outcome() const { return m_job->outcome(); }
  // The process exit status for the outcome: 0 on success, 1 on failure, 2 when cancelled.
  int exitStatus() const;

  QPushButton* button() const { return m_button; }
  QLabel* statusLabel() const { return m_status; }

 signals:
  void done();

 protected:
  void mousePressEvent(class QMouseEvent* event) override;
  void closeEvent(class QCloseEvent* event) override;

 private:
  void _onProgress(qint64 received, qint64 total, double bytesPerSecond);
  void _onFinished(DownloadJob::Outcome outcome);
  void _on_button_clicked();

  DownloadOptions m_options;
  DownloadJob* m_job;
  QLabel* m_title;
  QProgressBar* m_bar;
  QLabel* m_status;
  QPushButton* m_button;
};

// Human-readable size: "512 B", "1.5 KB", "3.2 MB".
QString formatBytes(qint64 bytes);
