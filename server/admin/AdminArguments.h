#pragma once
// The arguments of one operator command ("vantorel-server give alice --coins 5"): the words and
// options after its name, checked against what the command takes, with the data folder and the
// store it works on, and the command's way of reporting. Plain values; one thread.

#include <utility>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class AdminArguments {
 public:
  static const int EXIT_OK = 0;
  static const int EXIT_FAILED = 1;
  static const int EXIT_USAGE = 2;

  // What a command takes.
  struct Syntax {
    const char* name;
    const char16_t* usage;
    // Options that take a value, and options without one.
    core::Array<core::String> valued;
    core::Array<core::String> flags;
  };

  // "--name value", "--name=value" and flags after argv[1]; "--" ends the options; --store or
  // $VANTOREL_STORE names the store. False with the reason.
  bool parse(const Syntax& syntax, int argc, const char* const* argv, core::String* error);

  const Syntax& syntax() const { return *m_syntax; }
  const core::Array<core::String>& words() const { return m_words; }
  // The options in command-line order, repeats kept.
  const core::Array<std::pair<core::String, core::String>>& options() const { return m_options; }
  bool has(const core::String& name) const;
  // The last value of the option, or fallback.
  core::String value(const core::String& name, const core::String& fallback = core::String()) const;
  core::String dataDir() const { return value(u"data", u"vantorel-data"); }
  // A postgresql:// address, or empty for the data folder's file.
  const core::String& store() const { return m_store; }

  // The store. create: make the data folder when it is missing (only adduser does; the other
  // commands refuse a folder that is not there, which is most likely a typing error).
  bool openDatabase(bool create, SqlDatabase* db, core::String* error) const;
  // Reports on standard error; the exit status to return.
  int usageError(const core::String& reason) const;
  int failure(const core::String& reason) const;

  // Strict signed decimal within [min, max].
  static bool parseCount(const core::String& text, long long min, long long max, long long* out);
  static long long now();

 private:
  const Syntax* m_syntax = nullptr;
  core::Array<core::String> m_words;
  core::Array<std::pair<core::String, core::String>> m_options;
  core::String m_store;
};

}  // namespace server
}  // namespace gt
