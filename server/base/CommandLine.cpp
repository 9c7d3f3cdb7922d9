/*
 * Splits argv into an optional subcommand and an ordered list of options, then lets callers claim
 * options by name. parse rebuilds both from scratch; take, takeFlag and takeAll mark every
 * matching option taken, and untaken() lists the rest, so unknown options surface only after every
 * component has claimed its own. Options keep command-line order, which take and takeAll depend
 * on.
 */
#include "server/base/CommandLine.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

bool CommandLine::parse(int argc, const char* const* argv, const Array<String>& flagNames,
                        String* error) {
  m_subcommand.clear();
  m_options.clear();
  for (int i = 1; i < argc; ++i) {
    String arg = String::fromUtf8(argv[i]);
    // Only argv[1] can be the subcommand; a bare word anywhere else is an error, since option
    // values were already consumed together with their option.
    if (!arg.startsWith(u"-")) {
      if (i == 1) {
        m_subcommand = arg;
        continue;
      }
      if (error) *error = u"unexpected argument: " + arg;
      return false;
    }
    String name = arg;
    name.trimStart(u'-');
    // At most two leading dashes: "-x" and "--x" pass, while "---x" and a bare "--" (empty after
    // trimming) are refused.
    if (name.isEmpty() || (arg.length() - name.length()) > 2) {
      if (error) *error = u"unknown option: " + arg;
      return false;
    }
    Option option;
    // "--port=80" splits at the first "=" into name "port" and value "80"; this form skips the
    // flag check, so isFlag stays false.
    int eq = name.indexOf(u'=');
    if (eq >= 0) {
      option.name = name.left(eq);
      option.value = name.mid(eq + 1, name.length());
    } else {
      option.name = name;
      bool isFlag = false;
      // Any name not in flagNames consumes the next argument whatever it looks like: "--name -x"
      // gives the value "-x".
      for (const String& flag : flagNames) isFlag = isFlag || flag == name;
      if (isFlag) {
        option.isFlag = true;
      } else {
        if (i + 1 >= argc) {
          if (error) *error = u"missing value after " + arg;
          return false;
        }
        option.value = String::fromUtf8(argv[++i]);
      }
    }
    m_options.append(option);
  }
  return true;
}

bool CommandLine::takeFlag(const String& name) {
  bool found = false;
  for (Option& option : m_options) {
    if (option.name == name) {
      option.taken = true;
      found = true;
    }
  }
  return found;
}

// Every match overwrites value, so the last occurrence wins.
bool CommandLine::take(const String& name, String* value) {
  bool found = false;
  for (Option& option : m_options) {
    if (option.name == name) {
      option.taken = true;
      found = true;
      if (value) *value = option.value;
    }
  }
  return found;
}

Array<String> CommandLine::takeAll(const String& name) {
  Array<String> values;
  for (Option& option : m_options) {
    if (option.name == name) {
      option.taken = true;
      values.append(option.value);
    }
  }
  return values;
}

Array<String> CommandLine::untaken() const {
  Array<String> names;
  for (const Option& option : m_options) {
    if (!option.taken) names.append(u"--" + option.name);
  }
  return names;
}

int CommandLine::parsePort(const String& text, bool allowZero) {
  // Five characters at most keep value within int before the range check: "65536" is refused
  // there, and "080" gives 80.
  if (text.isEmpty() || text.length() > 5) return -1;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  if (value > 65535 || (value == 0 && !allowZero)) return -1;
  return value;
}

}  // namespace server
}  // namespace gt
