/*
 * Parses one operator command's arguments against its Syntax and serves them to the command.
 * parse() splits argv after the command name into words and options. The accessors, openDatabase()
 * and the reporting helpers all read what it stored, so parse() must run first; usageError() and
 * failure() dereference the syntax it records. Options keep command-line order and repeats, and
 * lookups scan them so the last repeat wins.
 */
#include "server/admin/AdminArguments.h"

#include <time.h>

#include "core/io/FileSystem.h"
#include "server/api/ApiOptions.h"
#include "server/base/ServerLog.h"

namespace gt {
namespace server {

using core::String;

bool AdminArguments::parse(const Syntax& syntax, int argc, const char* const* argv, String* error) {
  m_syntax = &syntax;
  bool optionsEnded = false;
  // Starting at 2 skips the program name and the command name.
  for (int i = 2; i < argc; ++i) {
    const String arg = String::fromUtf8(argv[i]);
    // After "--", everything is a word, even text that starts with dashes.
    if (optionsEnded || !arg.startsWith(u"--")) {
      m_words.append(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    String name = arg.mid(2, arg.length());
    String value;
    const int equals = name.indexOf(u'=');
    const bool inlineValue = equals >= 0;
    // "--color=#FF0000" splits into the name color and the value #FF0000; only the first '='
    // splits.
    if (inlineValue) {
      value = name.mid(equals + 1, name.length());
      name = name.left(equals);
    }
    if (syntax.flags.contains(name)) {
      if (inlineValue) {
        *error = u"--" + name + u" takes no value";
        return false;
      }
      m_options.append({name, String()});
      continue;
    }
    if (!syntax.valued.contains(name)) {
      *error = u"unexpected " + arg;
      return false;
    }
    // A valued option without '=' takes the next argument whatever it looks like, so "--nick
    // --data" sets nick to "--data".
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = u"missing value after --" + name;
        return false;
      }
      value = String::fromUtf8(argv[++i]);
    }
    m_options.append({name, value});
  }
  if (has(u"data") && value(u"data").isEmpty()) {
    *error = u"--data needs a folder";
    return false;
  }
  // This runs even without --store, so the environment can still name the store; an empty result
  // means the data folder's file.
  return ApiOptions::storeFrom(value(u"store"), &m_store, error);
}

bool AdminArguments::has(const String& name) const {
  for (const auto& option : m_options) {
    if (option.first == name) return true;
  }
  return false;
}

String AdminArguments::value(const String& name, const String& fallback) const {
  String out = fallback;
  for (const auto& option : m_options) {
    // There is no early exit, so the last repeat of an option wins.
    if (option.first == name) out = option.second;
  }
  return out;
}

bool AdminArguments::openDatabase(bool create, SqlDatabase* db, String* error) const {
  ApiOptions options;
  options.dataDir = dataDir();
  options.store = m_store;
  // When a store address is given, no data folder is needed or made.
  if (m_store.isEmpty() && !core::FileSystem::directoryExists(options.dataDir)) {
    if (!create) {
      *error = u"no data folder " + options.dataDir + u" (give the server's --data)";
      return false;
    }
    if (!core::FileSystem::makeDirectories(options.dataDir)) {
      *error = u"cannot create the data folder " + options.dataDir;
      return false;
    }
  }
  return db->open(options.storeTarget(), error);
}

int AdminArguments::usageError(const String& reason) const {
  ServerLog::error(u"vantorel-server " + String::fromUtf8(m_syntax->name) + u": " + reason + u"\n" +
                   m_syntax->usage);
  return EXIT_USAGE;
}

int AdminArguments::failure(const String& reason) const {
  ServerLog::error(u"vantorel-server " + String::fromUtf8(m_syntax->name) + u": " + reason);
  return EXIT_FAILED;
}

bool AdminArguments::parseCount(const String& text, long long min, long long max, long long* out) {
  int i = text.startsWith(u"-") ? 1 : 0;
  // At most 12 digits keeps value well inside long long. A lone "-" or empty text fails here.
  if (i >= text.length() || text.length() - i > 12) return false;
  long long value = 0;
  for (; i < text.length(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  // "-42" is read as 42, negated here, and only then checked against the range.
  if (text.startsWith(u"-")) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

long long AdminArguments::now() {
  return static_cast<long long>(time(nullptr));
}

}  // namespace server
}  // namespace gt
