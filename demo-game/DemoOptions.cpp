/*
 * Turns the argument list (command line, then the environment variable's words) into a
 * DemoOptions. parse fills a local copy and writes *out only on success, so a failure leaves *out
 * as it was.
 */
#include "demo-game/DemoOptions.h"

#include <QRegularExpression>

QString DemoOptions::usage() {
  return QStringLiteral(
      "Usage: vantorel-demo-game [--nick NICK | NICK] [--headless [--commands FILE] "
      "[--events FILE]]\n"
      "Headless commands on standard input: open, close, join [HOST:PORT], leave, place X Y, "
      "say TEXT, quit.\n");
}

QStringList DemoOptions::fromEnvironment(const QByteArray& value) {
  // "\\s+" together with SkipEmptyParts means that leading, trailing or repeated white space
  // yields no empty arguments.
  return QString::fromLocal8Bit(value).split(QRegularExpression(QStringLiteral("\\s+")),
                                             Qt::SkipEmptyParts);
}

bool DemoOptions::parse(const QStringList& arguments, DemoOptions* out, QString* error) {
  DemoOptions options;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // Takes the following argument as the option's value by advancing i, so the loop skips it. At
    // the last argument it fails and names the option.
    auto value = [&](QString* target) {
      if (i + 1 >= arguments.size()) {
        *error = argument + QStringLiteral(" needs a value");
        return false;
      }
      *target = arguments[++i];
      return true;
    };
    if (argument == QLatin1String("--nick")) {
      if (!value(&options.nick)) return false;
    } else if (argument == QLatin1String("--headless")) {
      options.headless = true;
    } else if (argument == QLatin1String("--commands")) {
      if (!value(&options.commandsFile)) return false;
    } else if (argument == QLatin1String("--events")) {
      if (!value(&options.eventsFile)) return false;
    } else if (argument.startsWith(QLatin1String("--"))) {
      *error = QStringLiteral("unknown option ") + argument;
      return false;
    } else {
      // A later bare nick replaces an earlier one, so "a --nick b c" ends with nick "c".
      options.nick = argument;
    }
  }
  *out = options;
  return true;
}
