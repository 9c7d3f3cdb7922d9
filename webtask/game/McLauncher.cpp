/*
 * Turns a version's launch template into a command line, starts it as a child process with its
 * output captured, and reports on it afterwards. javaCommandPrefixFor builds the prefix that
 * commandLineFor puts in place of the Java placeholder. launch reads the template and starts the
 * process, and exitMessage turns the captured output into a message for the player. lanPort keeps
 * the last port found while a loopback connect to it succeeds, and otherwise asks LanPortDetector
 * about the process id.
 */
#include "webtask/game/McLauncher.h"

#include "core/io/FileSystem.h"
#include "core/lang/Path.h"
#include "core/util/Clock.h"
#include "net/socket/IpAddress.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketConnector.h"
#include "webtask/game/CommandLineQuote.h"
#include "webtask/game/JvmDefaults.h"
#include "webtask/game/LanPortDetector.h"

namespace webtask {

using gt::core::FileSystem;
using gt::core::Path;
using gt::core::Process;
using gt::core::String;

namespace {

constexpr int kConnectTimeoutMs = 3000;
const char16_t kJavaPlaceholder[] = u"%JAVAW%";
const char16_t kNickPlaceholder[] = u"%NICK%";

}  // namespace

McLauncher::McLauncher(const String& javaCommandPrefix)
    : m_javaCommandPrefix(javaCommandPrefix), m_lanPort(-1) {}

McLauncher::~McLauncher() {
  stop();
  m_process.close();
}

String McLauncher::javaCommandPrefixFor(const String& javawPathSetting, const String& javawParams,
                                        const String& detectedJavaw) {
  // The user's setting wins over the detected executable; with neither, the bare "java" is left
  // for the system search path.
  String java = !javawPathSetting.isEmpty() ? javawPathSetting
                : !detectedJavaw.isEmpty()  ? detectedJavaw
                                            : String(u"java");
  // Only the stored classic set depends on the runtime; asking it costs a Java start.
  const String params = JvmDefaults::isClassicSetting(javawParams)
                            ? JvmDefaults::forVersion(JvmDefaults::versionOf(java))
                            : javawParams;
  // The trailing space keeps the prefix apart from whatever the template writes right after the
  // placeholder.
  return CommandLineQuote::quote(java) + u" " + params + u" ";
}

String McLauncher::commandLineFor(const String& templateText, const String& javaCommandPrefix,
                                  const String& nick) {
  String java(kJavaPlaceholder);
  String nickMark(kNickPlaceholder);
  String quotedNick = CommandLineQuote::quote(nick);
  String out;
  int i = 0;
  // Copies the text up to each '%', then puts in a known placeholder's replacement or keeps the
  // '%' and goes on after it. With "%JAVAW%-jar a.jar %NICK% 50%", the prefix and the quoted nick
  // go in and "50%" stays as it is.
  while (i < templateText.length()) {
    int j = templateText.indexOf(u'%', i);
    if (j < 0) j = templateText.length();
    out.append(templateText, i, j - i);
    if (j >= templateText.length()) break;
    if (templateText.mid(j, java.length()) == java) {
      out.append(javaCommandPrefix);
      i = j + java.length();
    } else if (templateText.mid(j, nickMark.length()) == nickMark) {
      out.append(quotedNick);
      i = j + nickMark.length();
    } else {
      out.append(u'%');
      i = j + 1;
    }
  }
  out.remove(u"\r");
  out.remove(u"\n");
  return out;
}

bool McLauncher::isRunning() const {
  return m_process.isRunning();
}

bool McLauncher::launch(const String& versionDir, const String& nick) {
  if (isRunning()) return false;
  String templatePath = Path::join(versionDir, u"launcher.template");
  if (!FileSystem::fileExists(templatePath) ||
      FileSystem::fileSize(templatePath) > MAX_TEMPLATE_BYTES) {
    return false;
  }
  String commandLine = commandLineFor(String::fromUtf8(FileSystem::readFile(templatePath)),
                                      m_javaCommandPrefix, nick);
  // The old port and process handle are dropped before the template is checked for content, so
  // even an empty template leaves no old game state behind.
  m_lanPort = -1;
  m_process.close();
  if (commandLine.trimmed().isEmpty()) return false;
  Process::StartupInfo info;
  info.commandLine = commandLine;
  info.workingDirectory = versionDir;
  auto output = std::make_unique<GameOutputCapture>();
  // The capture is hooked into the start info before the process starts. Its reader runs only when
  // that hook worked and the start succeeded, and a failed start discards the capture.
  const bool captured = output->attach(&info);
  if (!m_process.start(info)) return false;
  if (captured) output->start();
  m_output = std::move(output);
  return true;
}

String McLauncher::output() const {
  return m_output ? m_output->text() : String();
}

String McLauncher::exitMessage() const {
  if (m_output && !isRunning()) {
    // The pipe's end follows the game's exit closely.
    const long long until = gt::core::Clock::millis() + 500;
    while (!m_output->isComplete() && gt::core::Clock::millis() < until) gt::core::Clock::sleep(10);
  }
  return exitMessageFor(output());
}

String McLauncher::exitMessageFor(const String& output) {
  String lines;
  int count = 0;
  String line;
  // flush keeps a trimmed, non-empty line, cut to EXIT_LINE_LENGTH, until EXIT_LINES lines are
  // kept; the empty line between a CR and an LF is dropped.
  auto flush = [&]() {
    line.trim();
    if (!line.isEmpty() && count < EXIT_LINES) {
      lines += u"\n";
      lines += line.left(EXIT_LINE_LENGTH);
      ++count;
    }
    line.clear();
  };
  for (char16_t unit : output) {
    if (unit == u'\n' || unit == u'\r') {
      flush();
      if (count >= EXIT_LINES) break;
    } else if (line.length() <= EXIT_LINE_LENGTH) {
      line += (unit < 0x20 || unit == 0x7F) ? u' ' : unit;
    }
  }
  flush();
  if (count == 0) return String(u"游戏启动后又停止了，请检查内存是否足够！");
  return u"游戏启动后又停止了，它的报告：" + lines;
}

void McLauncher::stop() {
  if (!isRunning()) return;
  m_process.kill();
  m_process.close();
  m_lanPort = -1;
}

int McLauncher::lanPort() {
  if (!isRunning()) return -1;
  // The result is stored even when it is -1, so the next call goes straight to a fresh look-up.
  m_lanPort = findLanPort(m_process.processId(), m_lanPort);
  return m_lanPort;
}

int McLauncher::findLanPort(int pid, int lastPort) {
  if (pid < 0) return -1;
  if (_connectCheckPort(lastPort)) return lastPort;
  return LanPortDetector::detect(pid);
}

bool McLauncher::_connectCheckPort(int port) {
  if (port < 0) return false;
  gt::net::SocketEventSelector selector(0);
  gt::net::TcpSocketConnector connector(&selector);
  bool open = false;
  connector.connect(
      gt::net::SocketAddress(gt::net::IpAddress(0x7F000001u), port),
      [&open](gt::net::Socket* socket) {
        open = socket != nullptr && socket->isValid();
        if (socket) socket->close();
      },
      kConnectTimeoutMs);
  // The connector's timer ends the wait; the guard only bounds a selector that stops delivering.
  long long guard = gt::core::Clock::millis() + kConnectTimeoutMs + 1000;
  while (connector.isConnecting() && gt::core::Clock::millis() < guard) selector.select(100);
  return open;
}

}  // namespace webtask
