#pragma once
// One running client per data folder: an exclusive lock on the folder's lock file, held for the
// life of the process (the system drops it when the process ends, a crash included), and a
// local socket on which the running client hears a second start and comes forward. Owned by the
// program's start; window thread only.

#include <QObject>
#include <QString>

class QLocalServer;

class InstanceGuard : public QObject {
  Q_OBJECT

 public:
  // The lock file is ProgramStart::lockFile(dataDirectory).
  explicit InstanceGuard(const QString& dataDirectory, QObject* parent = nullptr);
  // Lets go of the lock (the file stays: deleting it would let two starts lock two files).
  ~InstanceGuard() override;

  // Takes the lock and listens for later starts; false when another client holds it, which has
  // then been asked to come forward (when it still answers).
  bool acquire();
  bool isHeld() const { return m_fd >= 0; }
  // The socket name a running client of this data folder listens on.
  QString serverName() const;

 signals:
  // A second start of this data folder asked the running client to come forward.
  void activationRequested();

 private:
  void _askRunningClient() const;

  QString m_dataDirectory;
  int m_fd = -1;
  QLocalServer* m_server = nullptr;
};
