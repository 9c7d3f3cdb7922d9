#pragma once
// The demo game's line protocol between a joined program and the host: one message per line,
// UTF-8, fields separated by tabs, ended by "\n". Pure functions.
//
//   joiner -> host   HELLO nick | PLACE x y | SAY text
//   host -> joiner   WELCOME colour | BLOCK x y colour nick | SAY nick text | JOIN nick |
//                    LEAVE nick
//
// The host is the authority: a joiner's PLACE and SAY come back to everybody (the joiner too)
// as BLOCK and SAY.

#include <QByteArray>
#include <QString>
#include <QStringList>

class DemoProtocol {
 public:
  // A longer line is not this protocol: the connection is dropped.
  static constexpr int MAX_LINE_BYTES = 4096;
  // Nicks and chat lines are cut to these many characters.
  static constexpr int MAX_NICK_CHARS = 32;
  static constexpr int MAX_TEXT_CHARS = 256;

  struct Message {
    QString word;
    QStringList fields;
  };

  // One line: word and fields joined by tabs, each field cleaned, then "\n".
  static QByteArray encode(const QString& word, const QStringList& fields = QStringList());
  // A line without its "\n" (a trailing "\r" is dropped): false when empty.
  static bool decode(const QByteArray& line, Message* out);
  // Tabs, line breaks and other control characters become spaces, so that a field never
  // splits a message.
  static QString clean(const QString& text);
  // A field as a number in 0..max, or -1.
  static int number(const QString& field, int max);
};
