/*
 * Turns the command line into a key-to-value map and derives start-up facts from it and from the
 * data directory.
 */
#include "ui/ProgramStart.h"

#include "core/lang/Path.h"

namespace ProgramStart {

// Starts at 1, skipping argv[0]. A repeated key keeps its last value because QMap::insert
// replaces. Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
Arguments parseArguments(int argc, const char* const* argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    const int equals = argument.indexOf(QLatin1Char('='));
    if (equals < 0) {
      arguments.insert(argument, QString());
    } else {
      arguments.insert(argument.left(equals), argument.mid(equals + 1));
    }
  }
  return arguments;
}

bool isMinimize(const Arguments& arguments) {
  return arguments.value(QStringLiteral("-minimize"))
             .compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

gt::core::String lockFile(const gt::core::String& dataDirectory) {
  return gt::core::Path::join(dataDirectory, u"vantorel.lock");
}

}  // namespace ProgramStart
