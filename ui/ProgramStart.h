#pragma once
// What the program reads before its first window: the lock file's place and the command line
// (key=value arguments). Pure functions.

#include <QMap>
#include <QString>

#include "core/lang/String.h"

namespace ProgramStart {

// Every argument split at its first "=": the text before is the key, the text after the value
// (empty without "=").
using Arguments = QMap<QString, QString>;
Arguments parseArguments(int argc, const char* const* argv);
// "-minimize" is "true" in any letter case.
bool isMinimize(const Arguments& arguments);
// dataDirectory + "/vantorel.lock".
gt::core::String lockFile(const gt::core::String& dataDirectory);

}  // namespace ProgramStart
