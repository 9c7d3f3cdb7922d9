#pragma once
// The demo game's session: the player's own world, opening it to the LAN (a dual-stack
// listening socket on an ephemeral port, announced on the LAN multicast group) with the joined
// players kept in step, or joining another player's world at an address, which the worlds heard
// on the LAN offer. The window and the headless driver both sit on top of it. Event-loop thread
// only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "demo-game/DemoProtocol.h"
#include "demo-game/DemoWorld.h"

class DemoConnection;
class LanAnnouncer;
class LanWorldListener;
class QTcpServer;

class DemoGame : public QObject {
  Q_OBJECT

 public:
  enum class Mode { Solo, Hosting, Joining, Joined };

  // More players than this in one world are turned away.
  static constexpr int MAX_GUESTS = 16;
  // A joiner that has not said HELLO by then is dropped; a join that got no WELCOME fails.
  static constexpr int HELLO_TIMEOUT_MS = 10000;

  explicit DemoGame(const QString& nick, QObject* parent = nullptr);
  ~DemoGame() override;

  QString nick() const { return m_nick; }
  Mode mode() const { return m_mode; }
  // The LAN port while hosting, else -1.
  int lanPort() const { return m_lanPort; }
  // The world on screen: the own one, or the host's while joined.
  const DemoWorld& world() const { return m_mode == Mode::Joined ? m_remoteWorld : m_ownWorld; }
  // The player's colour in the world on screen.
  int colour() const { return m_mode == Mode::Joined ? m_remoteColour : 0; }
  // What the LAN announcement calls the world.
  QString motd() const;
  // The worlds announced on the LAN, heard from the start.
  LanWorldListener* lanWorlds() const { return m_lanWorlds; }

  // Opens the own world to the LAN; false with a reason when joined elsewhere or the socket
  // cannot be made. Emits opened() on success.
  bool openToLan(QString* error);
  // Closes the LAN world: the port closes and the joined players are dropped. Emits closed().
  void closeLan();
  // Leaves the own world (closing it to the LAN) and joins the world at host:port. Emits
  // joined() or joinFailed().
  void join(const QString& host, quint16 port);
  // Back to the own world. Emits left() when joined or joining.
  void leave();
  // A block of the player's colour at (x, y). Joined: the host decides and answers.
  void place(int x, int y);
  void say(const QString& text);

  // "host:port", "[v6]:port" or a bare host (port 25501 then); false for anything else.
  static bool parseAddress(const QString& text, QString* host, quint16* port);

 signals:
  void opened(int port);
  void closed();
  void joined();
  void joinFailed(const QString& reason);
  void left();
  // The world on screen was replaced (joined, left): draw it again.
  void worldReset();
  void playerJoined(const QString& nick);
  void playerLeft(const QString& nick);
  void placed(int x, int y, int colour, const QString& nick);
  void said(const QString& nick, const QString& text);

 private:
  struct Guest {
    DemoConnection* connection;
    QString nick;  // empty until HELLO
    int colour = -1;
  };

  void _onNewConnection();
  void _onGuestMessage(DemoConnection* connection, const DemoProtocol::Message& message);
  void _onGuestClosed(DemoConnection* connection);
  void _onHostMessage(const DemoProtocol::Message& message);
  void _onHostClosed();
  void _broadcast(const QString& word, const QStringList& fields);
  void _placeAsHost(int x, int y, int colour, const QString& nick);
  void _dropHost();
  Guest* _guest(DemoConnection* connection);
  int _freeColour() const;

  QString m_nick;
  Mode m_mode = Mode::Solo;
  DemoWorld m_ownWorld;
  DemoWorld m_remoteWorld;
  int m_remoteColour = -1;
  int m_lanPort = -1;
  QTcpServer* m_server = nullptr;
  LanAnnouncer* m_announcer;
  LanWorldListener* m_lanWorlds;
  QList<Guest> m_guests;
  DemoConnection* m_host = nullptr;
  QTimer m_joinTimer;
};
