/*
 * Finds a Java home from four places in a fixed order and judges it by what its launcher prints
 * for -version. javaHome() reads the disk on every call; javaExecutable() builds on it,
 * javaVersion() runs that executable through runAndCapture() and parseVersion(), and
 * needsInstall() hands the result to isSupportedVersion(). install() clears any archive left on
 * disk, calls the supplied download step and passes the file to ArchiveUnpacker. The object keeps
 * nothing but the four places given at construction.
 */
#include "webtask/game/JavaRuntime.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/io/AnonymousPipe.h"
#include "core/io/AnonymousPipeInputStream.h"
#include "core/io/AnonymousPipeOutputStream.h"
#include "core/io/FileSystem.h"
#include "core/lang/Environment.h"
#include "core/lang/Path.h"
#include "core/lang/Process.h"
#include "core/lang/Strings.h"
#include "core/util/Clock.h"
#include "core/util/Wildcard.h"
#include "webtask/game/ArchiveUnpacker.h"
#include "webtask/game/CommandLineQuote.h"

namespace webtask {

using gt::core::Binary;
using gt::core::Clock;
using gt::core::FileSystem;
using gt::core::Path;
using gt::core::Process;
using gt::core::String;

const char16_t* const JavaRuntime::DOWNLOAD_CAPTION = u"JAVA 1.7";
const char16_t* const JavaRuntime::ARCHIVE_PATH = u"/java.zip";

namespace {

// "java -version" prints a few hundred bytes; a child that floods the pipe or never closes it
// is ended rather than allowed to grow memory or block its caller for good.
constexpr int kMaxCapture = 1 << 20;
constexpr int kCaptureTimeoutMs = 30000;

// An unset variable gives an empty text, which the four-place constructor treats as a source to
// skip.
String environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? String::fromUtf8(value) : String();
}

}  // namespace

// The environment is read once, here, so later changes to JAVA_HOME or PATH are not seen by this
// object.
JavaRuntime::JavaRuntime(const String& programDir)
    : JavaRuntime(programDir, environmentText("JAVA_HOME"), environmentText("PATH"),
                  u"/usr/lib/jvm/default-java") {}

JavaRuntime::JavaRuntime(const String& programDir, const String& javaHomeVariable,
                         const String& pathVariable, const String& systemDefaultHome)
    : m_programDir(programDir),
      m_javaHomeVariable(javaHomeVariable),
      m_pathVariable(pathVariable),
      m_systemDefaultHome(systemDefaultHome) {}

JavaRuntime::~JavaRuntime() = default;

// These three paths are only joined as text, with no disk check, so they can be used before
// anything is installed.
String JavaRuntime::privateHome() const {
  return Path::join(m_programDir, u"java/jre7/x86");
}

String JavaRuntime::archiveFile() const {
  return Path::join(m_programDir, u"java.zip");
}

String JavaRuntime::unpackFolder() const {
  return Path::join(m_programDir, u"java");
}

// The first hit wins, so an existing private copy always shadows JAVA_HOME, PATH and the system
// default.
String JavaRuntime::javaHome() const {
  if (!m_programDir.isEmpty() && FileSystem::directoryExists(privateHome())) return privateHome();
  if (!m_javaHomeVariable.isEmpty() && FileSystem::directoryExists(m_javaHomeVariable)) {
    return m_javaHomeVariable;
  }
  String fromPath = _homeOfExecutableOnPath();
  if (!fromPath.isEmpty()) return fromPath;
  if (!m_systemDefaultHome.isEmpty() && FileSystem::directoryExists(m_systemDefaultHome)) {
    return m_systemDefaultHome;
  }
  return String();
}

String JavaRuntime::_homeOfExecutableOnPath() const {
  if (m_pathVariable.isEmpty()) return String();
  // Empty PATH entries are skipped rather than taken as the current directory.
  for (const String& dir : gt::core::Strings::split(m_pathVariable, u":")) {
    if (dir.isEmpty()) continue;
    String candidate = Path::join(dir, u"java");
    std::string bytes = candidate.toStdString();
    // A directory named java, or a file this process may not execute, is passed over.
    if (!FileSystem::fileExists(candidate) || access(bytes.c_str(), X_OK) != 0) continue;
    char resolved[PATH_MAX];
    // realpath follows every link, e.g. /usr/bin/java leading to /usr/lib/jvm/java-17/bin/java
    // gives the bin folder /usr/lib/jvm/java-17/bin and so the home /usr/lib/jvm/java-17.
    if (!realpath(bytes.c_str(), resolved)) continue;
    // .../home/bin/java: the home is two levels up from the real launcher.
    String bin = Path::getDirectory(String::fromUtf8(resolved));
    // A launcher not directly inside a folder named bin is skipped, and the search goes on with
    // the next PATH entry.
    if (Path::getFileName(bin) != u"bin") continue;
    String home = Path::getDirectory(bin);
    if (!home.isEmpty() && FileSystem::directoryExists(home)) return home;
  }
  return String();
}

String JavaRuntime::javaExecutable() const {
  String home = javaHome();
  // The path is built, not checked; javaVersion() tests that it exists before running it.
  return home.isEmpty() ? String() : Path::join(home, u"bin/java");
}

String JavaRuntime::javawExecutable() const {
  return javaExecutable();
}

String JavaRuntime::javaVersion() const {
  String java = javaExecutable();
  // With no home, or a home without bin/java, no process is started and the version is empty.
  if (java.isEmpty() || !FileSystem::fileExists(java)) return String();
  return parseVersion(runAndCapture(CommandLineQuote::quote(java) + u" -version"));
}

bool JavaRuntime::needsInstall(const String& javawPathSetting) const {
  if (!javawPathSetting.isEmpty()) return false;
  return !isSupportedVersion(javaVersion());
}

bool JavaRuntime::install(const String& archiveUrl, const DownloadStep& download,
                          const ArchiveUnpacker::Limits& limits) const {
  String archive = archiveFile();
  // The loop repeats only while the download step reports success but leaves no file. Each round
  // starts with no archive on disk, so the existence test afterwards reflects that round alone.
  for (;;) {
    // An archive left from an earlier attempt would pass for a download that failed.
    if (FileSystem::fileExists(archive)) FileSystem::deleteFile(archive);
    if (!download || !download(DOWNLOAD_CAPTION, archiveUrl, archive)) return false;
    if (!FileSystem::fileExists(archive)) continue;
    // A damaged archive is not retried: the same source would deliver the same bytes again.
    return ArchiveUnpacker::unpack(archive, unpackFolder(), limits);
  }
}

String JavaRuntime::runAndCapture(const String& commandLine) {
  gt::core::AnonymousPipeInputStream input;
  gt::core::AnonymousPipeOutputStream output;
  // Both pipe ends are locals and go out of scope on every early return.
  if (!gt::core::AnonymousPipe::create(input, output)) return String();
  Process process;
  Process::StartupInfo info;
  info.commandLine = commandLine;
  info.showWindow = true;
  info.showMode = Process::SHOW_HIDDEN;
  info.redirectOutput = true;
  // Output and error share one write end, so their text arrives interleaved; Java prints its
  // -version text on standard error.
  info.output = &output;
  info.redirectError = true;
  info.error = &output;
  if (!process.start(info)) return String();
  // Only the child may hold the write end, or the end of its output would never be seen.
  output.close();

  Binary all;
  Binary chunk;
  // There is one deadline for the whole capture, not one per read, so a child that trickles a byte
  // now and then is still ended after 30 s.
  long long deadline = Clock::millis() + kCaptureTimeoutMs;
  for (;;) {
    long long left = deadline - Clock::millis();
    // The size is checked before the next read, so the kept text can pass 1 MiB by the last chunk
    // read.
    if (left <= 0 || all.length() > kMaxCapture) {
      process.kill();
      break;
    }
    pollfd pfd{input.handle(), POLLIN, 0};
    // The wait is at most 100 ms, or the time left when that is less (with 40 ms left it waits 40
    // ms), so the deadline and size checks run at least that often.
    int ready = poll(&pfd, 1, static_cast<int>(left < 100 ? left : 100));
    // A timeout or an interrupted wait only goes back to the checks. Any other poll error, or a
    // read that fails once the child has closed its end, ends the capture.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0 || !input.read(chunk, 1024)) break;
    all.append(chunk);
  }
  return String::fromAnsi(all);
}

// E.g. for `openjdk version "17.0.13"` the marker is at 0, the opening quote at 16 and the closing
// one at 24, so mid(17, 7) gives 17.0.13.
String JavaRuntime::parseVersion(const String& output) {
  int at = output.indexOf(u"java version");
  // 12 and 15 are the lengths of the two markers, so the quote search starts just past the marker
  // found.
  int skip = 12;
  if (at < 0) {
    at = output.indexOf(u"openjdk version");
    skip = 15;
  }
  if (at < 0) return String();
  int open = output.indexOf(u'"', at + skip);
  if (open < 0) return String();
  int close = output.indexOf(u'"', open + 1);
  // An unclosed quote would hand on the rest of the output as a "version".
  if (close < 0) return String();
  return output.mid(open + 1, close - open - 1);
}

// Traces: "17.0.13" reads major 17 and stops at '.', so true; "1.6.0_45" reads major 1, so false;
// "11-ea" is true; "9x" is false because 'x' follows the number.
bool JavaRuntime::isSupportedVersion(const String& version) {
  if (gt::core::Wildcard::match(version, u"1.7.*") || gt::core::Wildcard::match(version, u"1.8.*"))
    return true;
  // From Java 9 on the version starts with its major number ("17.0.13", "21", "11-ea").
  int major = 0;
  int digits = 0;
  for (char16_t c : version) {
    if (c < u'0' || c > u'9') break;
    // More than four leading digits is rejected, which also keeps major far from overflowing.
    if (++digits > 4) return false;
    major = major * 10 + (c - u'0');
  }
  if (digits == 0 || major < 9) return false;
  // The major number must end the text or be followed by '.', '-' or '+'.
  return digits == version.length() || version[digits] == u'.' || version[digits] == u'-' ||
         version[digits] == u'+';
}

}  // namespace webtask
