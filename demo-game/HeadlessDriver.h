#pragma once
// The demo game without a window, for tests: reads one command per line (from standard input,
// or from a file as it grows) and prints one line per event of the game on standard output
// (and to an events file when asked). Standard input at its end is "quit". Event-loop thread
// only.
//
//   commands: open | close | join [HOST:PORT] | lan | join-lan N | leave | place X Y |
//             say TEXT | quit
//   events:   opened PORT | closed | joined | join-failed REASON | left | placed X Y NICK |
//             said NICK: TEXT | player-joined NICK | player-left NICK | error TEXT |
//             lan-worlds COUNT, then COUNT lines lan N HOST:PORT NAME (after "lan")
//
// "lan" lists the worlds heard on the LAN, numbered from 1; "join-lan N" joins world N of the
// last list.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "demo-game/LanWorldList.h"

class DemoGame;

class HeadlessDriver : public QObject {
  Q_OBJECT

 public:
  // Reads commands every this many milliseconds.
  static constexpr int POLL_MS = 50;

  // commandsFile empty: standard input.
  HeadlessDriver(DemoGame* game, const QString& commandsFile, const QString& eventsFile,
                 QObject* parent = nullptr);
  ~HeadlessDriver() override;

  // Prints "ready NICK" and starts reading.
  void start();
  // Runs one command line (without its line break).
  void execute(const QString& line);

 signals:
  // "quit", or the end of standard input.
  void finished();

 private:
  void _poll();
  void _print(const QString& line);

  DemoGame* m_game;
  QString m_commandsFile;
  int m_input = -1;
  int m_events = -1;
  QByteArray m_pending;
  QTimer m_timer;
  bool m_finished = false;
  // The worlds as the last "lan" listed them.
  QList<LanWorldList::World> m_listedWorlds;
};
