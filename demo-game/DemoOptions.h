#pragma once
// The demo game's command line. The client's launch template passes the nick; the environment
// variable VANTOREL_DEMO_GAME_OPTIONS adds options to a program started that way (a test that
// runs it through the client selects the headless mode and its command and event files so).
// Plain value.

#include <QString>
#include <QStringList>

struct DemoOptions {
  static constexpr const char* ENVIRONMENT = "VANTOREL_DEMO_GAME_OPTIONS";

  QString nick = QStringLiteral("Player");
  bool headless = false;
  // Headless: read commands from this file as it grows instead of standard input.
  QString commandsFile;
  // Headless: append every event line to this file as well as to standard output.
  QString eventsFile;

  // Arguments after the program name: "--nick NICK" (the next argument whatever it looks
  // like), "--headless", "--commands FILE", "--events FILE", or a bare nick. False with a
  // message for anything else.
  static bool parse(const QStringList& arguments, DemoOptions* out, QString* error);
  // The extra arguments of the environment variable's value, split at white space.
  static QStringList fromEnvironment(const QByteArray& value);
  static QString usage();
};
