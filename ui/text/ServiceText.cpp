/*
 * Helpers that turn the service's texts and numbers into forms fit to show: literal tooltips,
 * checked colours, bounded lengths, clamped counts and page counts.
 */
#include "ui/text/ServiceText.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <climits>

namespace servicetext {

QString plainToolTip(const QString& text) {
  // Empty text is returned unchanged, without conversion.
  if (text.isEmpty()) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString safeColor(const QString& color, const QString& fallback) {
  // Anchored at both ends, so "#abc" and "red" pass while "#abcd" or "rgb(1,2,3)" get the
  // fallback.
  static const QRegularExpression kPlain(
      QStringLiteral("^(#[0-9A-Fa-f]{3}|#[0-9A-Fa-f]{6}|[A-Za-z]{1,32})$"));
  return kPlain.match(color).hasMatch() ? color : fallback;
}

QString bounded(const QString& text, int maxChars) {
  if (text.size() <= maxChars) return text;
  // Keeps maxChars - 1 characters plus the ellipsis, so bounded("abcdef", 4) is "abc…", exactly 4
  // characters.
  return text.left(maxChars - 1) + QChar(0x2026);
}

long long clampCount(long long count) {
  return count < 0 ? 0 : count > MAX_SHOWN_COUNT ? MAX_SHOWN_COUNT : count;
}

int pageCount(long long total, int perPage) {
  if (perPage < 1) perPage = 1;
  // Rows are capped at INT_MAX first, so rows + perPage - 1 stays far inside 64 bits; 25 rows of
  // 10 give (25 + 9) / 10 = 3 pages, and 0 rows give 0, raised to 1.
  const long long rows = total < 0 ? 0 : total > INT_MAX ? INT_MAX : total;
  const long long pages = (rows + perPage - 1) / perPage;
  return pages < 1 ? 1 : static_cast<int>(pages);
}

}  // namespace servicetext
