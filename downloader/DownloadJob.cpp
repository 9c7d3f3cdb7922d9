/*
 * Downloads one URL into a file through QSaveFile. start creates the directory, opens the
 * temporary file and sends a GET. _onReadyRead appends each chunk and emits progress. _onFinished
 * checks the status and the length, then commits. Every ending, whether failure, cancel or
 * success, goes through _finish, which sets the outcome once and emits finished; later calls see
 * the outcome is no longer Running and return.
 */
#include "downloader/DownloadJob.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

DownloadJob::DownloadJob(const QUrl& url, const QString& saveFile, QObject* parent)
    : QObject(parent), m_url(url), m_saveFile(saveFile) {}

DownloadJob::~DownloadJob() {
  if (m_reply) {
    // Disconnecting before abort keeps the reply's finished signal from reaching this object while
    // it is being destroyed.
    m_reply->disconnect(this);
    m_reply->abort();
  }
  // A QSaveFile destroyed without commit removes its temporary file.
}

void DownloadJob::start() {
  QDir().mkpath(QFileInfo(m_saveFile).absolutePath());
  m_file = std::make_unique<QSaveFile>(m_saveFile);
  // Writing straight through is not wanted: the temporary file is what makes failure safe.
  m_file->setDirectWriteFallback(false);
  if (!m_file->open(QIODevice::WriteOnly)) {
    _finish(Outcome::Failed, QStringLiteral("无法写入文件: ") + m_saveFile);
    return;
  }
  QNetworkRequest request(m_url);
  // Redirects are followed unless they go from HTTPS to HTTP, up to 20 of them.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(20);
  // A server that stops sending for this long fails the transfer instead of hanging it.
  request.setTransferTimeout(60000);
  m_clock.start();
  m_reply = m_network.get(request);
  connect(m_reply, &QNetworkReply::readyRead, this, &DownloadJob::_onReadyRead);
  connect(m_reply, &QNetworkReply::finished, this, &DownloadJob::_onFinished);
  connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
    if (total > 0) m_total = total;
  });
}

void DownloadJob::cancel() {
  if (m_outcome != Outcome::Running) return;
  if (m_reply) {
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
  }
  _finish(Outcome::Cancelled, QStringLiteral("下载已取消"));
}

void DownloadJob::_onReadyRead() {
  if (!m_reply || m_outcome != Outcome::Running) return;
  const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Returning without readAll keeps the error body out of the file.
  if (status >= 400) return;  // the error body is not the file; _onFinished reports it
  const QByteArray chunk = m_reply->readAll();
  if (m_file->write(chunk) != chunk.size()) {
    m_reply->disconnect(this);
    m_reply->abort();
    _finish(Outcome::Failed, QStringLiteral("写入文件失败: ") + m_file->errorString());
    return;
  }
  m_received += chunk.size();
  if (m_total < 0) {
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) m_total = length.toLongLong();
  }
  // Average speed over the whole transfer, with at least 1 ms to avoid dividing by zero: 500000
  // bytes after 2000 ms gives 250000 bytes per second.
  const double seconds = std::max<qint64>(1, m_clock.elapsed()) / 1000.0;
  emit progress(m_received, m_total, m_received / seconds);
}

void DownloadJob::_onFinished() {
  if (!m_reply || m_outcome != Outcome::Running) return;
  QNetworkReply* reply = m_reply;
  // deleteLater, because this slot runs inside the reply's own finished signal.
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status >= 400) {
    QString text =
        status >= 400 ? QStringLiteral("服务器返回 %1").arg(status) : reply->errorString();
    _finish(Outcome::Failed, QStringLiteral("下载失败: ") + text);
    return;
  }
  // Writes bytes that arrived with finished but were not yet read, before the length is checked. A
  // write failure there has already ended the job.
  _onReadyRead();
  if (m_outcome != Outcome::Running) return;
  // Only checked when the length is known from progress or Content-Length: a total of 1000 with
  // 900 received fails, and nothing is committed.
  if (m_total >= 0 && m_received != m_total) {
    _finish(Outcome::Failed, QStringLiteral("下载不完整"));
    return;
  }
  if (!m_file->commit()) {
    _finish(Outcome::Failed, QStringLiteral("无法保存文件: ") + m_file->errorString());
    return;
  }
  // Reset after commit so that _finish has no file to cancel.
  m_file.reset();
  _finish(Outcome::Succeeded, QString());
}

void DownloadJob::_finish(Outcome outcome, const QString& error) {
  if (m_outcome != Outcome::Running) return;
  // Only a file that is still uncommitted is discarded.
  if (m_file && outcome != Outcome::Succeeded) {
    m_file->cancelWriting();
    m_file.reset();  // removes the temporary file
  }
  m_outcome = outcome;
  m_error = error;
  emit finished(outcome);
}
