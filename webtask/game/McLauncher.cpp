#include "webtask/game/McLauncher.h"

#include "core/io/FileSystem.h"
#include "core/lang/Path.h"
#include "core/util/Clock.h"
#include "net/socket/IpAddress.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketConnector.h"
#include "webtask/game/CommandLineQuote.h"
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
  String java = !javawPathSetting.isEmpty() ? javawPathSetting
                : !detectedJavaw.isEmpty()  ? detectedJavaw
                                            : String(u"java");
  return CommandLineQuote::quote(java) + u" " + javawParams + u" ";
}

String McLauncher::commandLineFor(const String& templateText, const String& javaCommandPrefix,
                                  const String& nick) {
  String java(kJavaPlaceholder);
  String nickMark(kNickPlaceholder);
  String quotedNick = CommandLineQuote::quote(nick);
  String out;
  int i = 0;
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
  m_lanPort = -1;
  m_process.close();
  if (commandLine.trimmed().isEmpty()) return false;
  Process::StartupInfo info;
  info.commandLine = commandLine;
  info.workingDirectory = versionDir;
  return m_process.start(info);
}

void McLauncher::stop() {
  if (!isRunning()) return;
  m_process.kill();
  m_process.close();
  m_lanPort = -1;
}

int McLauncher::lanPort() {
  if (!isRunning()) return -1;
  if (_connectCheckPort()) return m_lanPort;
  m_lanPort = LanPortDetector::detect(m_process.processId());
  return m_lanPort;
}

bool McLauncher::_connectCheckPort() {
  if (m_lanPort < 0) return false;
  gt::net::SocketEventSelector selector(0);
  gt::net::TcpSocketConnector connector(&selector);
  bool open = false;
  connector.connect(
      gt::net::SocketAddress(gt::net::IpAddress(0x7F000001u), m_lanPort),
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
