/*
 * Parses announcement datagrams and keeps a bounded list of worlds keyed by sender host and port.
 * heard parses a datagram, then refreshes or adds an entry and reports whether the shown list
 * changed. expire removes entries silent for more than EXPIRY_MS. Time comes only from the
 * callers' arguments.
 */
#include "demo-game/LanWorldList.h"

namespace {

const QByteArray kMotdOpen("[MOTD]");
const QByteArray kMotdClose("[/MOTD]");
const QByteArray kAdOpen("[AD]");
const QByteArray kAdClose("[/AD]");
const QChar kSectionSign(0x00A7);

// The game draws "§x" as a colour change: the list shows the text without it.
QString displayName(const QString& text) {
  QString out;
  // Stops once MAX_NAME_CHARS UTF-16 units are kept. A section sign and the unit after it are
  // skipped, so "§aHello" gives "Hello".
  for (int i = 0; i < text.size() && out.size() < LanWorldList::MAX_NAME_CHARS; ++i) {
    const QChar c = text[i];
    if (c == kSectionSign) {
      ++i;
      continue;
    }
    out.append(c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(QLatin1Char(' ')) : c);
  }
  // Cutting at the limit can leave the first half of a surrogate pair at the end; dropping it
  // leaves no broken character.
  if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  return out.trimmed();
}

}  // namespace

bool LanWorldList::parse(const QByteArray& datagram, Announcement* out) {
  if (datagram.size() > MAX_DATAGRAM_BYTES) return false;
  const int motdOpen = datagram.indexOf(kMotdOpen);
  if (motdOpen < 0) return false;
  const int nameStart = motdOpen + kMotdOpen.size();
  // Each tag is searched for after the previous one, so tags out of order fail:
  // "[AD]1[/AD][MOTD]x[/MOTD]" has no [AD] after [/MOTD].
  const int motdClose = datagram.indexOf(kMotdClose, nameStart);
  if (motdClose < 0) return false;
  const int adOpen = datagram.indexOf(kAdOpen, motdClose + kMotdClose.size());
  if (adOpen < 0) return false;
  const int portStart = adOpen + kAdOpen.size();
  const int adClose = datagram.indexOf(kAdClose, portStart);
  if (adClose < 0) return false;
  const QByteArray port = datagram.mid(portStart, adClose - portStart);
  // "25565" passes, while "0", "65536", "+80" and " 80" fail.
  if (port.isEmpty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const int value = port.toInt();
  if (value < 1 || value > 65535) return false;
  out->name = displayName(QString::fromUtf8(datagram.mid(nameStart, motdClose - nameStart)));
  out->port = static_cast<quint16>(value);
  return true;
}

bool LanWorldList::heard(const QByteArray& datagram, const QString& host, qint64 nowMs) {
  Announcement announcement;
  if (host.isEmpty() || !parse(datagram, &announcement)) return false;
  for (World& world : m_worlds) {
    if (world.host != host || world.port != announcement.port) continue;
    world.lastHeardMs = nowMs;
    // A refresh with the same name updates the time but reports no change, so listeners are not
    // told each period.
    if (world.name == announcement.name) return false;
    world.name = announcement.name;
    return true;
  }
  // When the list is full, the first-heard entry goes, whether or not it was heard recently.
  if (m_worlds.size() >= MAX_WORLDS) m_worlds.removeFirst();
  m_worlds.append(World{announcement.name, host, announcement.port, nowMs});
  return true;
}

bool LanWorldList::expire(qint64 nowMs) {
  const qsizetype before = m_worlds.size();
  // The comparison is strict: a world heard exactly EXPIRY_MS ago stays, and at EXPIRY_MS + 1 it
  // goes.
  m_worlds.removeIf([nowMs](const World& world) { return nowMs - world.lastHeardMs > EXPIRY_MS; });
  return m_worlds.size() != before;
}
