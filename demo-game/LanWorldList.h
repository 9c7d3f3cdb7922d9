#pragma once
// The worlds heard on the LAN, as the game's multiplayer screen keeps them: each announcement
// "[MOTD]name[/MOTD][AD]port[/AD]" adds or refreshes the world at (sender address, port), and a
// world not heard for EXPIRY_MS drops out. Pure: the caller passes datagrams and the time.

#include <QByteArray>
#include <QList>
#include <QString>

class LanWorldList {
 public:
  // A datagram longer than this is no announcement.
  static constexpr int MAX_DATAGRAM_BYTES = 1024;
  // Names are cut to this many characters.
  static constexpr int MAX_NAME_CHARS = 64;
  // A few periods of the game's 1.5 s without a word.
  static constexpr int EXPIRY_MS = 5000;
  // More worlds than this at once: the oldest is dropped for a new one.
  static constexpr int MAX_WORLDS = 32;

  struct World {
    QString name;
    QString host;
    quint16 port = 0;
    qint64 lastHeardMs = 0;
    QString address() const { return host + QLatin1Char(':') + QString::number(port); }
  };

  struct Announcement {
    QString name;
    quint16 port = 0;
  };
  // The name (colour codes and control characters removed, cut to MAX_NAME_CHARS) and port of
  // one announcement; false when it is none: too long, a tag missing or out of order, or a port
  // that is not a plain number in 1..65535.
  static bool parse(const QByteArray& datagram, Announcement* out);

  // One datagram from host at nowMs; true when the list changed (a new world, or a new name).
  bool heard(const QByteArray& datagram, const QString& host, qint64 nowMs);
  // Drops the worlds silent since nowMs - EXPIRY_MS; true when any went.
  bool expire(qint64 nowMs);
  // In the order they were first heard.
  const QList<World>& worlds() const { return m_worlds; }

 private:
  QList<World> m_worlds;
};
