#pragma once
// Announces an open LAN world the way the game does: every 1.5 s a datagram
// "[MOTD]<motd>[/MOTD][AD]<port>[/AD]" to the multicast group 224.0.2.60:4445. The datagrams
// never leave this machine: the multicast TTL is 0 (local listeners only, multicast loop on),
// and when the default route cannot take them they go out on the loopback interface. Owned by
// the DemoGame; event-loop thread only.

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
  bool m_loopbackOnly = false;
};
