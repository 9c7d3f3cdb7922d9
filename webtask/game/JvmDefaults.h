#pragma once
// The start parameters of the game's Java when the player has not chosen any: the classic set for
// Java 1.8 and older, and one without the collectors Java 9 removed and 14 refuses to start with
// ("Unrecognized VM option 'UseConcMarkSweepGC'") for everything newer. Pure functions, plus a
// cache of the versions asked of each Java executable; any thread.

#include "core/lang/String.h"

namespace webtask {

class JvmDefaults {
 public:
  // What a fresh configuration holds ("javaw.params"): the classic set. Stored unchanged, it means
  // "the defaults for the Java in use".
  static const char16_t* const CLASSIC;
  // Java 9 and newer.
  static const char16_t* const CURRENT;

  // The defaults for a version as Java prints it ("1.8.0_392", "1.7.0", "17.0.13", "21");
  // an unknown or unreadable version gets CURRENT (no runtime older than 11 ships here).
  static gt::core::String forVersion(const gt::core::String& javaVersion);
  // Whether the version is Java 1.8 or older ("1.x").
  static bool isClassicVersion(const gt::core::String& javaVersion);
  // Whether a setting is the stored classic set.
  static bool isClassicSetting(const gt::core::String& setting);
  // The parameters to start with: the stored classic set (white space aside) replaced by the
  // defaults of javaVersion; anything else is the player's own choice and stays (an empty
  // setting too: the client stores the classic set whenever it finds none).
  static gt::core::String resolve(const gt::core::String& setting,
                                  const gt::core::String& javaVersion);
  // The version the executable prints for "-version", asked once per executable and program
  // file; empty when it cannot be run (asked again next time). Blocks for the first question
  // (a Java start).
  static gt::core::String versionOf(const gt::core::String& javaExecutable);
};

}  // namespace webtask
