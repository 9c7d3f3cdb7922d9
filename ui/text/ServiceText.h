#pragma once
// Small helpers for showing what the service sends: a tooltip that shows its text as typed
// (a tooltip would otherwise read markup as rich text), a colour accepted only in the plain
// forms #RGB, #RRGGBB or a colour name, and a length bound for one-line texts.

#include <QString>

namespace servicetext {

// The tooltip text that shows text literally, markup included.
QString plainToolTip(const QString& text);
// color when it is "#RGB", "#RRGGBB" or letters only (a colour name); otherwise fallback.
QString safeColor(const QString& color, const QString& fallback);
// text cut to at most maxChars characters, "…" marking the cut.
QString bounded(const QString& text, int maxChars);

// Counts the service sends (players, pages, delays) are shown within 0..MAX_SHOWN_COUNT; the
// arithmetic on them is done in 64 bits first.
constexpr long long MAX_SHOWN_COUNT = 999999999;
long long clampCount(long long count);
// The number of pages of perPage rows that hold total rows (at least 1), without overflow.
int pageCount(long long total, int perPage);

}  // namespace servicetext
