#pragma once
// Starts the game for the room screen from the version's "launcher.template", watches whether it
// still runs, stops it, and finds the TCP port on which it has opened its world to the LAN. Owned
// by the room screen; used only from the user-interface thread.

#include <memory>

#include "core/lang/Process.h"
#include "core/lang/String.h"
#include "webtask/game/GameOutputCapture.h"

namespace webtask {

class McLauncher {
 public:
  // Templates are a few hundred bytes; anything bigger is not a launch template.
  static constexpr int MAX_TEMPLATE_BYTES = 64 * 1024;
  // The game's own lines shown when it ends at once: at most this many, each cut to
  // EXIT_LINE_LENGTH characters.
  static constexpr int EXIT_LINES = 8;
  static constexpr int EXIT_LINE_LENGTH = 160;

  explicit McLauncher(const gt::core::String& javaCommandPrefix = gt::core::String());
  // stop(), then the process is released.
  virtual ~McLauncher();
  McLauncher(const McLauncher&) = delete;
  McLauncher& operator=(const McLauncher&) = delete;

  // Replaces "%JAVAW%" at the next launch. UI thread.
  void setJavaCommandPrefix(const gt::core::String& prefix) { m_javaCommandPrefix = prefix; }
  const gt::core::String& javaCommandPrefix() const { return m_javaCommandPrefix; }

  // The prefix the room screen sets: the Java executable in double quotes, a space, the start
  // parameters and a space. The executable is the user's "javaw.path", else the detected one,
  // else "java" from PATH. The stored classic parameters become the defaults for that Java's
  // version (JvmDefaults; the first time this asks the executable, a Java start). Any thread.
  static gt::core::String javaCommandPrefixFor(const gt::core::String& javawPathSetting,
                                               const gt::core::String& javawParams,
                                               const gt::core::String& detectedJavaw);
  // The command line of a template: "%JAVAW%" becomes the prefix, "%NICK%" the nick as one
  // quoted argument, then every CR and LF is removed. Substituted texts are not searched for
  // placeholders again. Any thread.
  static gt::core::String commandLineFor(const gt::core::String& templateText,
                                         const gt::core::String& javaCommandPrefix,
                                         const gt::core::String& nick);

  // The game process exists and has not ended. UI thread.
  bool isRunning() const;
  // Starts the version's template command line in versionDir; false when the game already runs
  // or the template or the program is missing. UI thread.
  bool launch(const gt::core::String& versionDir, const gt::core::String& nick);
  // Ends a running game. UI thread.
  void stop();
  // The game's LAN port, or -1. Blocks for the connect check (at most 3 s) and the look-up in
  // /proc. UI thread.
  int lanPort();
  // The LAN port of the game with process pid (-1: none), starting from the port found last
  // (-1: none): that one while it still accepts connections, else a fresh look-up in /proc.
  // Blocks for the connect check (at most 3 s). Any thread.
  static int findLanPort(int pid, int lastPort);
  // The port found last; a caller that looked up on another thread stores its finding. UI thread.
  int lastLanPort() const { return m_lanPort; }
  void setLastLanPort(int port) { m_lanPort = port; }
  // The game's process id, or -1. UI thread.
  int processId() const { return m_process.processId(); }
  // What the game wrote to its output and error since the last launch (the first
  // GameOutputCapture::KEEP_BYTES). UI thread.
  gt::core::String output() const;
  // What to tell the player when the game ended right after it started: its own first lines
  // (Java's "Unrecognized VM option ..." and the like). Waits a moment for the rest of the output
  // of a game that has ended. UI thread.
  gt::core::String exitMessage() const;
  // The message for the output given: the game's first non-empty lines, bounded, as plain
  // text; the hint about memory when it wrote nothing. Any thread.
  static gt::core::String exitMessageFor(const gt::core::String& output);

 private:
  // Whether port still accepts connections on 127.0.0.1.
  static bool _connectCheckPort(int port);

  gt::core::String m_javaCommandPrefix;
  gt::core::Process m_process;
  std::unique_ptr<GameOutputCapture> m_output;
  int m_lanPort;
};

}  // namespace webtask
