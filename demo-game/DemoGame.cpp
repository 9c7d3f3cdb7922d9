/*
 * Runs the game session as a state machine over Mode. Solo edits the own world locally. Hosting
 * serves the own world through a QTcpServer built on a dual-stack descriptor, and rebroadcasts
 * each accepted block and chat line to the guests that have said HELLO. Joining and Joined forward
 * the player's actions to one host DemoConnection and mirror its BLOCK messages into
 * m_remoteWorld. Guests sit in m_guests and are found by their connection pointer.
 * HELLO_TIMEOUT_MS bounds both handshakes: the join timer on the joining side and a single-shot
 * timer per unnamed guest on the host.
 */
#include "demo-game/DemoGame.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "demo-game/DemoConnection.h"
#include "demo-game/LanAnnouncer.h"
#include "demo-game/LanWorldListener.h"

namespace {

// Used by parseAddress whenever the text gives no port.
constexpr quint16 kDefaultJoinPort = 25501;

// The listening socket of a LAN world: IPv6 with IPV6_V6ONLY off, so that it takes IPv4
// connections too (the host relay connects from 127.x.y.z) and shows in /proc/net/tcp6 as the
// game's own does. -1 with errno on failure.
int listenDualStack() {
  // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int off = 0;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  // Port 0 lets the kernel pick a free port, which openToLan reads back through serverPort().
  address.sin6_port = 0;
  // IPV6_V6ONLY has to be cleared before bind to take effect; the short-circuit stops at the first
  // failing call and closes the descriptor, and the backlog is MAX_GUESTS.
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, DemoGame::MAX_GUESTS) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Trims after cleaning and before cutting, so leading spaces do not use up the limit; text of only
// whitespace comes back empty, which callers treat as nothing to send or as a missing nick.
QString cleanText(const QString& text, int maxChars) {
  return DemoProtocol::clean(text).trimmed().left(maxChars);
}

}  // namespace

DemoGame::DemoGame(const QString& nick, QObject* parent)
    : QObject(parent),
      m_nick(cleanText(nick, DemoProtocol::MAX_NICK_CHARS)),
      m_announcer(new LanAnnouncer(this)),
      m_lanWorlds(new LanWorldListener(this)) {
  if (m_nick.isEmpty()) m_nick = QStringLiteral("Player");
  m_joinTimer.setSingleShot(true);
  m_joinTimer.setInterval(HELLO_TIMEOUT_MS);
  // The mode check makes a timeout that fires after WELCOME, REFUSE, a closed host or leave() do
  // nothing.
  connect(&m_joinTimer, &QTimer::timeout, this, [this] {
    if (m_mode != Mode::Joining) return;
    _dropHost();
    m_mode = Mode::Solo;
    emit joinFailed(QStringLiteral("对方没有应答"));
  });
}

// closeLan acts only while Hosting and _dropHost only while a host connection exists, so each call
// is a no-op outside its own state; closeLan still emits closed() here.
DemoGame::~DemoGame() {
  closeLan();
  _dropHost();
}

QString DemoGame::motd() const {
  return m_nick + QStringLiteral(" - 演示世界");
}

// error is written without a null check, so callers must pass a string; the mode checks come
// before any socket is made.
bool DemoGame::openToLan(QString* error) {
  if (m_mode == Mode::Hosting) {
    *error = QStringLiteral("世界已对局域网开放，端口 %1").arg(m_lanPort);
    return false;
  }
  if (m_mode != Mode::Solo) {
    *error = QStringLiteral("正在别人的世界里");
    return false;
  }
  const int fd = listenDualStack();
  if (fd < 0) {
    *error = QStringLiteral("无法打开端口: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  m_server = new QTcpServer(this);
  // On failure the raw descriptor and the server are both released and m_server is reset to null,
  // leaving the mode at Solo.
  if (!m_server->setSocketDescriptor(fd)) {
    *error = QStringLiteral("无法打开端口: %1").arg(m_server->errorString());
    ::close(fd);
    delete m_server;
    m_server = nullptr;
    return false;
  }
  m_server->setMaxPendingConnections(MAX_GUESTS);
  connect(m_server, &QTcpServer::newConnection, this, &DemoGame::_onNewConnection);
  m_lanPort = m_server->serverPort();
  // The mode changes before the announcement starts and before opened() is emitted, so slots of
  // opened() already see Hosting and a valid lanPort().
  m_mode = Mode::Hosting;
  m_announcer->start(motd(), m_lanPort);
  emit opened(m_lanPort);
  return true;
}

void DemoGame::closeLan() {
  if (m_mode != Mode::Hosting) return;
  m_announcer->stop();
  m_server->close();
  m_server->deleteLater();
  m_server = nullptr;
  // The list is copied and cleared, and each connection's signals to this object are cut before
  // close(), so the closed() that close() emits never reaches _onGuestClosed, which would
  // otherwise edit m_guests during this loop. Guests get no LEAVE and no playerLeft() is emitted.
  const QList<Guest> guests = m_guests;
  m_guests.clear();
  for (const Guest& guest : guests) {
    guest.connection->disconnect(this);
    guest.connection->close();
    guest.connection->deleteLater();
  }
  m_lanPort = -1;
  m_mode = Mode::Solo;
  emit closed();
}

void DemoGame::join(const QString& host, quint16 port) {
  // Leaving and closing first means at most one of m_host and m_server exists at a time.
  leave();
  closeLan();
  auto* socket = new QTcpSocket();
  m_host = new DemoConnection(socket, this);
  connect(m_host, &DemoConnection::received, this, &DemoGame::_onHostMessage);
  connect(m_host, &DemoConnection::closed, this, &DemoGame::_onHostClosed);
  DemoConnection* connection = m_host;
  // The lambda's context is the connection, so it is dropped along with the connection; HELLO is
  // sent only once TCP is connected.
  connect(socket, &QTcpSocket::connected, connection,
          [this, connection] { connection->send(QStringLiteral("HELLO"), {m_nick}); });
  m_mode = Mode::Joining;
  // Started before connectToHost, so one timeout covers both the TCP connect and the wait for
  // WELCOME.
  m_joinTimer.start();
  socket->connectToHost(host, port);
}

void DemoGame::leave() {
  if (m_mode != Mode::Joining && m_mode != Mode::Joined) return;
  // Read before the mode is reset: only a joined session showed the remote world, so only then
  // does the view need worldReset().
  const bool wasJoined = m_mode == Mode::Joined;
  m_joinTimer.stop();
  _dropHost();
  m_mode = Mode::Solo;
  if (wasJoined) emit worldReset();
  emit left();
}

// Solo and Hosting place with colour 0 under the own nick. Joined only sends the request, and the
// grid changes when the host echoes a BLOCK. Clicks while Joining are dropped.
void DemoGame::place(int x, int y) {
  if (!DemoWorld::contains(x, y)) return;
  switch (m_mode) {
    case Mode::Solo:
      if (m_ownWorld.place(x, y, 0, m_nick)) emit placed(x, y, 0, m_nick);
      break;
    case Mode::Hosting:
      _placeAsHost(x, y, 0, m_nick);
      break;
    case Mode::Joined:
      m_host->send(QStringLiteral("PLACE"), {QString::number(x), QString::number(y)});
      break;
    case Mode::Joining:
      break;
  }
}

void DemoGame::say(const QString& text) {
  const QString line = cleanText(text, DemoProtocol::MAX_TEXT_CHARS);
  if (line.isEmpty()) return;
  switch (m_mode) {
    case Mode::Solo:
      emit said(m_nick, line);
      break;
    case Mode::Hosting:
      emit said(m_nick, line);
      _broadcast(QStringLiteral("SAY"), {m_nick, line});
      break;
    case Mode::Joined:
      // Only the text is sent; the host adds the nick and broadcasts SAY to every named guest, the
      // sender included, so the own line appears only when it comes back.
      m_host->send(QStringLiteral("SAY"), {line});
      break;
    case Mode::Joining:
      break;
  }
}

// Examples: "[::1]:4000" gives ::1 and 4000, "[::1]" gives ::1 and 25501, "lan:80" gives lan and
// 80, and "fe80::1" (several colons, no brackets) is taken whole as the host with 25501. "lan:",
// "[::1]x" and "[]" are rejected.
bool DemoGame::parseAddress(const QString& text, QString* host, quint16* port) {
  const QString address = text.trimmed();
  QString hostPart = address;
  QString portPart;
  if (address.startsWith(QLatin1Char('['))) {
    const int close = address.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    hostPart = address.mid(1, close - 1);
    const QString rest = address.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(QLatin1Char(':'))) return false;
      portPart = rest.mid(1);
      if (portPart.isEmpty()) return false;
    }
  } else if (address.count(QLatin1Char(':')) == 1) {
    const int colon = address.indexOf(QLatin1Char(':'));
    hostPart = address.left(colon);
    portPart = address.mid(colon + 1);
    if (portPart.isEmpty()) return false;
  }
  if (hostPart.isEmpty() || hostPart.contains(QLatin1Char(' '))) return false;
  int value = kDefaultJoinPort;
  if (!portPart.isEmpty()) {
    // Capped at 65535; a result below 1, port 0 included, is rejected.
    value = DemoProtocol::number(portPart, 65535);
    if (value < 1) return false;
  }
  *host = hostPart;
  *port = static_cast<quint16>(value);
  return true;
}

void DemoGame::_onNewConnection() {
  // Drains every pending connection per signal. The guest limit is checked only after wrapping the
  // socket, so a refused peer still gets a REFUSE line before the close.
  while (m_server && m_server->hasPendingConnections()) {
    QTcpSocket* socket = m_server->nextPendingConnection();
    auto* connection = new DemoConnection(socket, this);
    // Unnamed guests count here, so a connection that never says HELLO holds a place until the
    // timer below closes it.
    if (m_guests.size() >= MAX_GUESTS) {
      connection->send(QStringLiteral("REFUSE"), {QStringLiteral("世界已满")});
      connection->close();
      connection->deleteLater();
      continue;
    }
    m_guests.append(Guest{connection, QString(), -1});
    connect(connection, &DemoConnection::received, this,
            [this, connection](const DemoProtocol::Message& message) {
              _onGuestMessage(connection, message);
            });
    connect(connection, &DemoConnection::closed, this,
            [this, connection] { _onGuestClosed(connection); });
    // A connection that never says who it is (a port check, say) does not hold a place.
    QTimer::singleShot(HELLO_TIMEOUT_MS, connection, [this, connection] {
      Guest* guest = _guest(connection);
      if (guest && guest->nick.isEmpty()) connection->close();
    });
  }
}

void DemoGame::_onGuestMessage(DemoConnection* connection, const DemoProtocol::Message& message) {
  Guest* guest = _guest(connection);
  if (!guest) return;
  const QStringList& fields = message.fields;
  if (message.word == QLatin1String("HELLO")) {
    // A second HELLO is ignored, so a guest's nick and colour are fixed once set.
    if (!guest->nick.isEmpty()) return;
    QString nick = cleanText(fields.value(0), DemoProtocol::MAX_NICK_CHARS);
    if (nick.isEmpty()) nick = QStringLiteral("Player");
    const int colour = _freeColour();
    guest->nick = nick;
    guest->colour = colour;
    // Order matters: WELCOME switches the joiner to Joined and clears its remote world, then the
    // BLOCK snapshot fills that world, and only then are the other named guests told about the
    // newcomer.
    connection->send(QStringLiteral("WELCOME"), {QString::number(colour)});
    for (const DemoWorld::PlacedBlock& block : m_ownWorld.blocks()) {
      connection->send(QStringLiteral("BLOCK"),
                       {QString::number(block.x), QString::number(block.y),
                        QString::number(block.block.colour), block.block.nick});
    }
    for (const Guest& other : m_guests) {
      if (other.connection != connection && !other.nick.isEmpty())
        other.connection->send(QStringLiteral("JOIN"), {nick});
    }
    emit playerJoined(nick);
    return;
  }
  // Anything before HELLO is ignored. Nick and colour are copied because guest points into
  // m_guests, which slots of the signals emitted below may change.
  if (guest->nick.isEmpty()) return;
  const QString nick = guest->nick;
  const int colour = guest->colour;
  if (message.word == QLatin1String("PLACE")) {
    // number() caps at the board edge; a negative result means the field was unusable, and the
    // PLACE is dropped.
    const int x = DemoProtocol::number(fields.value(0), DemoWorld::WIDTH - 1);
    const int y = DemoProtocol::number(fields.value(1), DemoWorld::HEIGHT - 1);
    if (x >= 0 && y >= 0) _placeAsHost(x, y, colour, nick);
  } else if (message.word == QLatin1String("SAY")) {
    const QString line = cleanText(fields.value(0), DemoProtocol::MAX_TEXT_CHARS);
    if (line.isEmpty()) return;
    emit said(nick, line);
    _broadcast(QStringLiteral("SAY"), {nick, line});
  }
}

void DemoGame::_onGuestClosed(DemoConnection* connection) {
  for (int i = 0; i < m_guests.size(); ++i) {
    if (m_guests[i].connection != connection) continue;
    const QString nick = m_guests[i].nick;
    // Removed before the broadcast, so the leaver is not sent its own LEAVE; an unnamed guest
    // leaves silently.
    m_guests.removeAt(i);
    connection->deleteLater();
    if (!nick.isEmpty()) {
      _broadcast(QStringLiteral("LEAVE"), {nick});
      emit playerLeft(nick);
    }
    return;
  }
}

void DemoGame::_onHostMessage(const DemoProtocol::Message& message) {
  const QStringList& fields = message.fields;
  if (message.word == QLatin1String("WELCOME")) {
    // The colour is checked before anything changes. A WELCOME outside Joining is ignored, and the
    // remote world is cleared before worldReset() so the view first draws the empty grid that the
    // BLOCK snapshot then fills.
    const int colour = DemoProtocol::number(fields.value(0), DemoWorld::COLOURS - 1);
    if (m_mode != Mode::Joining || colour < 0) return;
    m_joinTimer.stop();
    m_remoteColour = colour;
    m_remoteWorld.clear();
    m_mode = Mode::Joined;
    emit worldReset();
    emit joined();
    return;
  }
  if (message.word == QLatin1String("REFUSE")) {
    if (m_mode != Mode::Joining) return;
    m_joinTimer.stop();
    _dropHost();
    m_mode = Mode::Solo;
    emit joinFailed(DemoProtocol::clean(fields.value(0)));
    return;
  }
  // BLOCK, SAY, JOIN and LEAVE count only once WELCOME has switched the mode to Joined.
  if (m_mode != Mode::Joined) return;
  if (message.word == QLatin1String("BLOCK")) {
    const int x = DemoProtocol::number(fields.value(0), DemoWorld::WIDTH - 1);
    const int y = DemoProtocol::number(fields.value(1), DemoWorld::HEIGHT - 1);
    const int colour = DemoProtocol::number(fields.value(2), DemoWorld::COLOURS - 1);
    const QString nick = fields.value(3);
    // placed() is emitted only when place() reports success, so a BLOCK that place() rejects
    // causes no redraw.
    if (x >= 0 && y >= 0 && colour >= 0 && m_remoteWorld.place(x, y, colour, nick))
      emit placed(x, y, colour, nick);
  } else if (message.word == QLatin1String("SAY")) {
    if (fields.size() >= 2) emit said(fields[0], fields[1]);
  } else if (message.word == QLatin1String("JOIN")) {
    emit playerJoined(fields.value(0));
  } else if (message.word == QLatin1String("LEAVE")) {
    emit playerLeft(fields.value(0));
  }
}

void DemoGame::_onHostClosed() {
  if (m_mode == Mode::Joining) {
    // Read before _dropHost, which nulls m_host; an empty error string falls back to a generic
    // reason.
    const QString reason = m_host ? m_host->socket()->errorString() : QString();
    m_joinTimer.stop();
    _dropHost();
    m_mode = Mode::Solo;
    emit joinFailed(reason.isEmpty() ? QStringLiteral("连接已断开") : reason);
  } else if (m_mode == Mode::Joined) {
    _dropHost();
    m_mode = Mode::Solo;
    emit worldReset();
    emit left();
  }
}

void DemoGame::_broadcast(const QString& word, const QStringList& fields) {
  // Guests still waiting for HELLO get no broadcasts; they get the whole world as the snapshot
  // sent on HELLO.
  for (const Guest& guest : m_guests) {
    if (!guest.nick.isEmpty()) guest.connection->send(word, fields);
  }
}

void DemoGame::_placeAsHost(int x, int y, int colour, const QString& nick) {
  if (!m_ownWorld.place(x, y, colour, nick)) return;
  emit placed(x, y, colour, nick);
  _broadcast(QStringLiteral("BLOCK"),
             {QString::number(x), QString::number(y), QString::number(colour), nick});
}

void DemoGame::_dropHost() {
  if (!m_host) return;
  DemoConnection* host = m_host;
  // m_host is nulled and the signals to this object are cut before close(), so the closed() that
  // follows does not re-enter _onHostClosed.
  m_host = nullptr;
  host->disconnect(this);
  host->close();
  host->deleteLater();
}

DemoGame::Guest* DemoGame::_guest(DemoConnection* connection) {
  for (Guest& guest : m_guests) {
    if (guest.connection == connection) return &guest;
  }
  return nullptr;
}

// Colour 0 belongs to the host. Guests get the lowest colour from 1 up that no listed guest holds;
// the new guest still has -1, so it does not block one. When every colour is taken, the count of
// guests (the new one included) picks a colour by wrapping, so colours repeat.
int DemoGame::_freeColour() const {
  for (int colour = 1; colour < DemoWorld::COLOURS; ++colour) {
    bool used = false;
    for (const Guest& guest : m_guests) used = used || guest.colour == colour;
    if (!used) return colour;
  }
  return 1 + static_cast<int>(m_guests.size()) % (DemoWorld::COLOURS - 1);
}
