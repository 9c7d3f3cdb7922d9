#pragma once

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>
#include <memory>

class QNetworkReply;

// One transfer of a URL into a save file. The body streams into a temporary file beside the
// save file, which is renamed over the save file only when the transfer completed; a failed or
// cancelled transfer leaves nothing under the save file's name. Owned by the window; lives on
// the GUI thread.
class DownloadJob : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { Running, Succeeded, Failed, Cancelled };

  DownloadJob(const QUrl& url, const QString& saveFile, QObject* parent = nullptr);
  ~DownloadJob() override;

  void start();
  void cancel();

  Outcome outcome() const { return m_outcome; }
  QString errorText() const { return m_error; }
  qint64 received() const { return m_received; }
  qint64 total() const { return m_total; }

 signals:
  // total is -1 while the length is unknown; bytesPerSecond is averaged since the start.
  void progress(qint64 received, qint64 total, double bytesPerSecond);
  void finished(DownloadJob::Outcome outcome);

 private:
  void _onReadyRead();
  void _onFinished();
  void _finish(Outcome outcome, const QString& error);

  QUrl m_url;
  QString m_saveFile;
  QNetworkAccessManager m_network;
  QPointer<QNetworkReply> m_reply;
  std::unique_ptr<QSaveFile> m_file;
  QElapsedTimer m_clock;
  qint64 m_received = 0;
  qint64 m_total = -1;
  Outcome m_outcome = Outcome::Running;
  QString m_error;
};
