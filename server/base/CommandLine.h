#pragma once
// A program's arguments split into an optional subcommand and "--name value" options. Each
// component takes the options it knows; whatever nobody took is reported as an error, so a
// new component adds its options without touching a central table. Used on one thread.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace server {

class CommandLine {
 public:
  // flagNames lists the options that take no value ("help"). Accepts "--name value" and
  // "--name=value"; a first argument that does not start with "-" is the subcommand. False with
  // a message for a stray argument or a value missing after an option.
  bool parse(int argc, const char* const* argv, const core::Array<core::String>& flagNames,
             core::String* error);

  const core::String& subcommand() const { return m_subcommand; }

  // True when the flag was given; marks it taken.
  bool takeFlag(const core::String& name);
  // The last value of the option; false when absent. Marks every occurrence taken.
  bool take(const core::String& name, core::String* value);
  // Every value of a repeatable option, in command-line order; marks them taken.
  core::Array<core::String> takeAll(const core::String& name);
  // "--name" of every option nobody took, in command-line order.
  core::Array<core::String> untaken() const;

  // Strict decimal port: digits only, 0..65535 (0 only when allowZero); -1 otherwise.
  static int parsePort(const core::String& text, bool allowZero);

 private:
  struct Option {
    core::String name;
    core::String value;
    bool isFlag = false;
    bool taken = false;
  };
  core::String m_subcommand;
  core::Array<Option> m_options;
};

}  // namespace server
}  // namespace gt
