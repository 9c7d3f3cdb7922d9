/*
 * Rebuilds HTML from outside into a small fixed set of tags: SafeTextDocument parses it, then each
 * block is written as p or h1 to h6, list markers as plain text, and each fragment's text escaped
 * and wrapped only in tags taken from its format flags. Nothing of the input's markup is copied;
 * attributes appear only as a re-encoded http or https link or a #rrggbb colour. The input is cut
 * to MAX_INPUT_CHARS before parsing, and output stops growing once past MAX_OUTPUT_CHARS.
 */
#include "ui/text/RichTextSanitizer.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>
#include <QTextList>
#include <QTextListFormat>
#include <QUrl>

#include "ui/text/SafeTextDocument.h"

namespace {

// The text of a fragment as HTML: escaped, line separators as <br>, objects (pictures) gone.
QString fragmentHtml(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      // Pictures stand in the text as this character; dropping it removes them from the output.
      case QChar::ObjectReplacementCharacter:
        break;
      case QChar::LineSeparator:
        out += QStringLiteral("<br>");
        break;
      case '<':
        out += QStringLiteral("&lt;");
        break;
      case '>':
        out += QStringLiteral("&gt;");
        break;
      case '&':
        out += QStringLiteral("&amp;");
        break;
      case '"':
        out += QStringLiteral("&quot;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

bool RichTextSanitizer::isWebLink(const QString& href) {
  const QUrl url(href, QUrl::StrictMode);
  // Relative links and links without a host, such as a mailto address, are refused.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

QString RichTextSanitizer::_openTags(const QTextCharFormat& format, QString* closing) {
  QString opening;
  closing->clear();
  auto wrap = [&](const QString& open, const QString& close) {
    opening += open;
    // Closing tags are prepended so they nest in reverse: a bold link gives <a><b>text</b></a>.
    closing->prepend(close);
  };
  if (format.isAnchor() && isWebLink(format.anchorHref())) {
    // The href written out is Qt's fully encoded form of the parsed URL, HTML-escaped, never the
    // input string itself.
    const QString href = QUrl(format.anchorHref(), QUrl::StrictMode).toString(QUrl::FullyEncoded);
    wrap(QStringLiteral("<a href=\"") + href.toHtmlEscaped() + QStringLiteral("\">"),
         QStringLiteral("</a>"));
  }
  if (format.fontWeight() >= QFont::Bold) wrap(QStringLiteral("<b>"), QStringLiteral("</b>"));
  if (format.fontItalic()) wrap(QStringLiteral("<i>"), QStringLiteral("</i>"));
  // No underline for any anchor: an accepted link looks like a link anyway, and a refused one must
  // not.
  if (format.fontUnderline() && !format.isAnchor())
    wrap(QStringLiteral("<u>"), QStringLiteral("</u>"));
  if (format.fontStrikeOut()) wrap(QStringLiteral("<s>"), QStringLiteral("</s>"));
  // A link's colour is the reader's (a refused link must not look like one).
  if (format.hasProperty(QTextFormat::ForegroundBrush) && !format.isAnchor()) {
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::SolidPattern && brush.color().isValid()) {
      // QColor::name() is always "#rrggbb": nothing of the original text reaches the style.
      wrap(QStringLiteral("<span style=\"color:") + brush.color().name() + QStringLiteral("\">"),
           QStringLiteral("</span>"));
    }
  }
  return opening;
}

QString RichTextSanitizer::sanitize(const QString& html) {
  SafeTextDocument document;
  document.setHtml(html.left(MAX_INPUT_CHARS));
  QString out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Checked before each block and after each fragment, so the limit can be passed by one
    // fragment and its closing tags.
    if (out.size() > MAX_OUTPUT_CHARS) break;
    const int heading = block.blockFormat().headingLevel();
    const QString tag =
        heading >= 1 && heading <= 6 ? QStringLiteral("h%1").arg(heading) : QStringLiteral("p");
    out += QLatin1Char('<') + tag + QLatin1Char('>');
    if (QTextList* list = block.textList()) {
      const int style = list->format().style();
      const bool bullet = style == QTextListFormat::ListDisc ||
                          style == QTextListFormat::ListCircle ||
                          style == QTextListFormat::ListSquare;
      // Bullet styles become a plain bullet; numbered lists use Qt's item text, escaped like any
      // other text.
      out += (bullet ? QStringLiteral("\u2022") : fragmentHtml(list->itemText(block))) +
             QLatin1Char(' ');
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || fragment.charFormat().isImageFormat()) continue;
      const QString text = fragmentHtml(fragment.text());
      // A fragment that was only a picture leaves nothing, so no empty tags are written for it.
      if (text.isEmpty()) continue;
      QString closing;
      out += _openTags(fragment.charFormat(), &closing) + text + closing;
      if (out.size() > MAX_OUTPUT_CHARS) break;
    }
    out += QStringLiteral("</") + tag + QLatin1Char('>');
  }
  return out;
}
