/*
 * Builds and splits the tab-separated lines of the protocol. encode cleans every field, so
 * decode's tab split gives back the same word and number of fields.
 */
#include "demo-game/DemoProtocol.h"

QString DemoProtocol::clean(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  }
  return out;
}

QByteArray DemoProtocol::encode(const QString& word, const QStringList& fields) {
  QStringList parts{clean(word)};
  for (const QString& field : fields) parts << clean(field);
  return parts.join(QLatin1Char('\t')).toUtf8() + '\n';
}

bool DemoProtocol::decode(const QByteArray& line, Message* out) {
  QByteArray bytes = line;
  if (bytes.endsWith('\r')) bytes.chop(1);
  // An empty line fails without touching *out. A line of only tabs gives an empty word and also
  // fails.
  if (bytes.isEmpty()) return false;
  QStringList parts = QString::fromUtf8(bytes).split(QLatin1Char('\t'));
  out->word = parts.takeFirst();
  out->fields = parts;
  return !out->word.isEmpty();
}

int DemoProtocol::number(const QString& field, int max) {
  // "12" with max 15 gives 12, while "16", "-1" or " 3" give -1.
  if (field.isEmpty() || field.size() > 6) return -1;
  for (QChar c : field) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  }
  const int value = field.toInt();
  return value <= max ? value : -1;
}
