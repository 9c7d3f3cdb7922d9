#include "ui/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "ui/ProgramStart.h"
#include "ui/text/QtText.h"

namespace {

const char kActivate[] = "activate\n";
constexpr int kAskLimitMs = 1000;

}  // namespace

InstanceGuard::InstanceGuard(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_dataDirectory(dataDirectory) {}

InstanceGuard::~InstanceGuard() {
  if (m_server) m_server->close();
  if (m_fd >= 0) ::close(m_fd);
}

QString InstanceGuard::serverName() const {
  // The folder's path is too long for a socket name and may hold anything; its hash is neither.
  const QByteArray hash =
      QCryptographicHash::hash(m_dataDirectory.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("vantorel-%1-%2")
      .arg(QString::number(::getuid()), QString::fromLatin1(hash.left(16)));
}

bool InstanceGuard::acquire() {
  if (m_fd >= 0) return true;
  const std::string path = ProgramStart::lockFile(fromQString(m_dataDirectory)).toStdString();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file (a read-only folder) nothing can be guarded; the client runs anyway.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    _askRunningClient();
    return false;
  }
  m_fd = fd;
  m_server = new QLocalServer(this);
  // A socket left by a client that crashed: the lock says nobody owns it now.
  QLocalServer::removeServer(serverName());
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (m_server->listen(serverName())) {
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
      while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
          // Only the one known request; anything else (or more of it) is dropped.
          const QByteArray request = socket->read(sizeof(kActivate));
          if (request == QByteArray(kActivate)) emit activationRequested();
          socket->disconnectFromServer();
        });
      }
    });
  }
  return true;
}

void InstanceGuard::_askRunningClient() const {
  QLocalSocket socket;
  socket.connectToServer(serverName());
  if (!socket.waitForConnected(kAskLimitMs)) return;
  socket.write(kActivate);
  socket.waitForBytesWritten(kAskLimitMs);
  socket.disconnectFromServer();
}
