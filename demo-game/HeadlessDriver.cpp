/*
 * Drives a DemoGame from text commands. After start picks the input, a timer calls _poll every
 * POLL_MS, which reads bytes, cuts them into lines and passes each line to execute, which calls
 * the game. The game's signals, connected in the constructor, and command errors all reach _print,
 * which writes one line to standard output and to the optional events file. "quit", or the end of
 * standard input, stops the timer and emits finished once.
 */
#include "demo-game/HeadlessDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoProtocol.h"
#include "demo-game/LanWorldListener.h"

namespace {

constexpr int kReadChunk = 4096;

}  // namespace

HeadlessDriver::HeadlessDriver(DemoGame* game, const QString& commandsFile,
                               const QString& eventsFile, QObject* parent)
    : QObject(parent), m_game(game), m_commandsFile(commandsFile) {
  if (!eventsFile.isEmpty()) {
    // The events file is created if absent and appended to. If the open fails, m_events stays
    // negative and events go to standard output only.
    m_events = ::open(eventsFile.toLocal8Bit().constData(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  m_timer.setInterval(POLL_MS);
  connect(&m_timer, &QTimer::timeout, this, &HeadlessDriver::_poll);
  connect(game, &DemoGame::opened, this,
          [this](int port) { _print(QStringLiteral("opened %1").arg(port)); });
  connect(game, &DemoGame::closed, this, [this] { _print(QStringLiteral("closed")); });
  connect(game, &DemoGame::joined, this, [this] { _print(QStringLiteral("joined")); });
  connect(game, &DemoGame::joinFailed, this,
          [this](const QString& reason) { _print(QStringLiteral("join-failed ") + reason); });
  connect(game, &DemoGame::left, this, [this] { _print(QStringLiteral("left")); });
  connect(game, &DemoGame::placed, this, [this](int x, int y, int, const QString& nick) {
    _print(QStringLiteral("placed %1 %2 %3").arg(x).arg(y).arg(nick));
  });
  connect(game, &DemoGame::said, this, [this](const QString& nick, const QString& text) {
    _print(QStringLiteral("said %1: %2").arg(nick, text));
  });
  connect(game, &DemoGame::playerJoined, this,
          [this](const QString& nick) { _print(QStringLiteral("player-joined ") + nick); });
  connect(game, &DemoGame::playerLeft, this,
          [this](const QString& nick) { _print(QStringLiteral("player-left ") + nick); });
}

HeadlessDriver::~HeadlessDriver() {
  // Standard input is descriptor 0 and is left open; only a commands file opened by start is
  // closed.
  if (m_input > 0) ::close(m_input);
  if (m_events >= 0) ::close(m_events);
}

void HeadlessDriver::start() {
  if (m_commandsFile.isEmpty()) {
    m_input = STDIN_FILENO;
  } else {
    m_input =
        ::open(m_commandsFile.toLocal8Bit().constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    // On failure m_input stays negative and _poll reads nothing, but "ready" is still printed and
    // the timer still runs.
    if (m_input < 0) _print(QStringLiteral("error cannot read ") + m_commandsFile);
  }
  _print(QStringLiteral("ready ") + m_game->nick());
  m_timer.start();
}

void HeadlessDriver::execute(const QString& line) {
  const QString text = line.trimmed();
  // Only the first space separates the command from its argument: "say  hi there" gives "say" and
  // "hi there".
  const int space = text.indexOf(QLatin1Char(' '));
  const QString command = space < 0 ? text : text.left(space);
  const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
  if (command.isEmpty()) return;
  if (command == QLatin1String("open")) {
    QString error;
    if (!m_game->openToLan(&error)) _print(QStringLiteral("error ") + error);
  } else if (command == QLatin1String("close")) {
    if (m_game->mode() == DemoGame::Mode::Hosting)
      m_game->closeLan();
    else
      _print(QStringLiteral("error the world is not open to the LAN"));
  } else if (command == QLatin1String("join")) {
    QString host;
    quint16 port = 0;
    if (!DemoGame::parseAddress(rest.isEmpty() ? QStringLiteral("127.0.0.1:25501") : rest, &host,
                                &port)) {
      _print(QStringLiteral("error bad address ") + rest);
      return;
    }
    m_game->join(host, port);
  } else if (command == QLatin1String("lan")) {
    // A copy is kept so that "join-lan N" uses the numbering that was printed, even after the
    // listener's list has changed.
    m_listedWorlds = m_game->lanWorlds()->worlds();
    _print(QStringLiteral("lan-worlds %1").arg(m_listedWorlds.size()));
    for (int i = 0; i < m_listedWorlds.size(); ++i) {
      const LanWorldList::World& world = m_listedWorlds[i];
      _print(QStringLiteral("lan %1 %2 %3").arg(i + 1).arg(world.address(), world.name));
    }
  } else if (command == QLatin1String("join-lan")) {
    // number gives -1 for a non-number or for N above the list size, and n < 1 also rejects 0.
    // With 3 worlds listed, "join-lan 3" joins the third and "join-lan 4" prints the error.
    const int n = DemoProtocol::number(rest, static_cast<int>(m_listedWorlds.size()));
    if (n < 1) {
      _print(QStringLiteral("error join-lan needs N of the last \"lan\" list (1..%1)")
                 .arg(m_listedWorlds.size()));
      return;
    }
    const LanWorldList::World& world = m_listedWorlds[n - 1];
    m_game->join(world.host, world.port);
  } else if (command == QLatin1String("leave")) {
    m_game->leave();
  } else if (command == QLatin1String("place")) {
    const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int x = DemoProtocol::number(parts.value(0), DemoWorld::WIDTH - 1);
    const int y = DemoProtocol::number(parts.value(1), DemoWorld::HEIGHT - 1);
    // parts.value gives an empty string for a missing part, which number rejects. A third word
    // fails the size check, as in "place 3 4 5".
    if (parts.size() != 2 || x < 0 || y < 0) {
      _print(QStringLiteral("error place needs X in 0..%1 and Y in 0..%2")
                 .arg(DemoWorld::WIDTH - 1)
                 .arg(DemoWorld::HEIGHT - 1));
      return;
    }
    m_game->place(x, y);
  } else if (command == QLatin1String("say")) {
    m_game->say(rest);
  } else if (command == QLatin1String("quit")) {
    m_timer.stop();
    // finished is emitted only the first time, however often quit runs.
    if (!m_finished) {
      m_finished = true;
      emit finished();
    }
  } else {
    _print(QStringLiteral("error unknown command ") + command);
  }
}

void HeadlessDriver::_poll() {
  if (m_input < 0 || m_finished) return;
  // A command file only grows: its end means "nothing new yet". Standard input ends for good.
  const bool isFile = !m_commandsFile.isEmpty();
  for (;;) {
    pollfd readable{m_input, POLLIN, 0};
    // Standard input is polled with a zero timeout so that read never blocks the event loop. A
    // commands file is read directly: read returns 0 at its current end.
    if (!isFile && poll(&readable, 1, 0) <= 0) break;
    char buffer[kReadChunk];
    const ssize_t count = ::read(m_input, buffer, sizeof buffer);
    if (count < 0) break;
    if (count == 0) {
      // At the end of standard input, an unterminated last line still runs, then quit. For a file,
      // the end only ends this turn, and the next tick continues from the same offset, where bytes
      // appended later appear.
      if (!isFile) {
        if (!m_pending.isEmpty()) execute(QString::fromUtf8(m_pending));
        m_pending.clear();
        execute(QStringLiteral("quit"));
      }
      break;
    }
    m_pending.append(buffer, count);
    int end;
    // Checking m_finished here stops the lines after a "quit" in the same chunk from running.
    while (!m_finished && (end = m_pending.indexOf('\n')) >= 0) {
      const QByteArray line = m_pending.left(end);
      m_pending.remove(0, end + 1);
      execute(QString::fromUtf8(line));
    }
    // A "line" without an end this long is not a command.
    if (m_pending.size() > DemoProtocol::MAX_LINE_BYTES) m_pending.clear();
    if (m_finished) break;
  }
}

void HeadlessDriver::_print(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  // Flushed after every line, so a reader on a pipe sees each event at once.
  fwrite(bytes.constData(), 1, bytes.size(), stdout);
  fflush(stdout);
  if (m_events >= 0 && ::write(m_events, bytes.constData(), bytes.size()) < 0) {
    // The events file is a convenience for tests; standard output already has the line.
  }
}
