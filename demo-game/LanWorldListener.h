#pragma once
// Listens for LAN worlds the way the game does on a current Java runtime: a socket bound to the
// wildcard address on port 4445 next to other listeners, the group 224.0.2.60 joined on the
// interface the kernel picks (on loopback when there is none), and IP_MULTICAST_ALL off, so it
// hears the group on that interface and datagrams sent to the port directly or by broadcast.
// Keeps the heard worlds in a LanWorldList. Owned by the DemoGame; event-loop thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "demo-game/LanWorldList.h"

class QUdpSocket;

class LanWorldListener : public QObject {
  Q_OBJECT

 public:
  static constexpr int PORT = 4445;

  explicit LanWorldListener(QObject* parent = nullptr);
  ~LanWorldListener() override;

  // False when port 4445 could not be listened on (the list then stays empty).
  bool isListening() const { return m_listening; }
  const QList<LanWorldList::World>& worlds() const { return m_list.worlds(); }

 signals:
  // A world came, went or changed its name.
  void changed();

 private:
  void _read();
  void _expire();

  QUdpSocket* m_socket;
  LanWorldList m_list;
  QTimer m_expiryTimer;
  QElapsedTimer m_clock;
  bool m_listening = false;
};
