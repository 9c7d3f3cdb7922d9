#pragma once
// Rich text from the service (a map's description) made safe to show: the markup is read by
// Qt's own HTML reader into a document that loads nothing, and a new, small HTML text is
// written from what it found. What survives: paragraphs, headings, line breaks, list items
// (as bulleted or numbered lines), bold, italic, underline, strike-out, a text colour, and
// links whose address is http or https. Everything else goes: pictures, tables (their cells
// become paragraphs), style sheets, fonts, background pictures, any other link. The input is
// cut to MAX_INPUT_CHARS before reading and the output stops near MAX_OUTPUT_CHARS.
// User-interface thread only (it lays out a QTextDocument).

#include <QString>

class QTextCharFormat;

class RichTextSanitizer {
 public:
  static constexpr int MAX_INPUT_CHARS = 64 * 1024;
  static constexpr int MAX_OUTPUT_CHARS = 256 * 1024;

  static QString sanitize(const QString& html);
  // True for an absolute http or https address with a host.
  static bool isWebLink(const QString& href);

 private:
  static QString _openTags(const QTextCharFormat& format, QString* closing);
};
