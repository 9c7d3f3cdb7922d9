#pragma once
// Announces an open LAN world the way the game does: every 1.5 s a datagram
// "[MOTD]<motd>[/MOTD][AD]<port>[/AD]" to the multicast group 224.0.2.60:4445. The datagrams
// never leave this machine: they are sent from 127.0.0.1 through the loopback interface (a
// multicast TTL of 0 alone does not keep them home on every kernel), one to the group (joined
// on loopback, so that the interface takes it) and one to 127.255.255.255:4445, which every
// listener bound to the wildcard address on that port hears. Owned by the DemoGame; event-loop
// thread only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class LanAnnouncer : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* GROUP = "224.0.2.60";
  static constexpr int GROUP_PORT = 4445;
  static constexpr int INTERVAL_MS = 1500;

  explicit LanAnnouncer(QObject* parent = nullptr);
  ~LanAnnouncer() override;

  // The datagram's text.
  static QByteArray announcement(const QString& motd, int port);

  // Starts announcing (the first datagram at once); a running announcement is replaced.
  void start(const QString& motd, int port);
  void stop();
  bool isActive() const { return m_timer.isActive(); }

 private:
  void _send();

  QTimer m_timer;
  QByteArray m_datagram;
  int m_socket = -1;
};
