#include "core/lang/Assert.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/lang/CivilTime.h"

namespace gt {
namespace core {

namespace {

std::atomic<AssertHandler> g_handler{&Assert::writeLog};
// The folder set by setLogDirectory; empty for the program's own. Read from signal handlers, so
// it is a fixed buffer written once at start-up.
char g_logDirectory[4096];

// Buffers output to one descriptor and writes it in as few write() calls as possible, so that a
// record normally lands in the log in one piece.
class FdWriter {
 public:
  explicit FdWriter(int fd) : m_fd(fd) {}
  ~FdWriter() { flush(); }

  void put(const char* text) {
    if (text == nullptr) return;
    for (; *text; ++text) {
      if (m_len == sizeof(m_buf)) flush();
      m_buf[m_len++] = *text;
    }
  }
  void putInt(long long v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    unsigned long long u =
        negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) digits[n++] = '-';
    char text[25];
    int i = 0;
    while (n > 0) text[i++] = digits[--n];
    text[i] = 0;
    put(text);
  }
  void flush() {
    size_t done = 0;
    while (done < m_len) {
      ssize_t n = ::write(m_fd, m_buf + done, m_len - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    m_len = 0;
  }

 private:
  int m_fd;
  char m_buf[4096];
  size_t m_len = 0;
};

// Root of the source tree as the compiler names it: this file's path without
// "core/lang/Assert.cpp".
size_t sourceRootLength() {
  static const char kSelf[] = "core/lang/Assert.cpp";
  const char* self = __FILE__;
  const size_t len = std::strlen(self);
  const size_t selfLen = sizeof(kSelf) - 1;
  if (len >= selfLen && std::strcmp(self + len - selfLen, kSelf) == 0) return len - selfLen;
  return 0;
}

}  // namespace

AssertHandler Assert::setHandler(AssertHandler handler) {
  if (handler == nullptr) handler = &Assert::writeLog;
  return g_handler.exchange(handler);
}

AssertHandler Assert::handler() {
  return g_handler.load();
}

void Assert::report(const char* report, const char* file, int line) {
  g_handler.load()(report, file, line);
}

bool Assert::logPath(char* buf, unsigned long size) {
  static const char kName[] = "assert.log";
  if (size < sizeof(kName) + 1) return false;
  if (g_logDirectory[0] != 0) {
    const size_t dirLen = std::strlen(g_logDirectory);
    if (dirLen + 1 + sizeof(kName) > size) return false;
    std::memcpy(buf, g_logDirectory, dirLen);
    buf[dirLen] = '/';
    std::memcpy(buf + dirLen + 1, kName, sizeof(kName));
    return true;
  }
  ssize_t n = ::readlink("/proc/self/exe", buf, size - 1);
  if (n <= 0 || static_cast<unsigned long>(n) >= size - 1) return false;
  buf[n] = 0;
  char* slash = std::strrchr(buf, '/');
  size_t dirLen = slash ? static_cast<size_t>(slash - buf) : 0;
  if (dirLen + 1 + sizeof(kName) > size) return false;
  buf[dirLen] = '/';
  std::memcpy(buf + dirLen + 1, kName, sizeof(kName));
  return true;
}

void Assert::setLogDirectory(const char* directory) {
  size_t len = directory == nullptr ? 0 : std::strlen(directory);
  while (len > 1 && directory[len - 1] == '/') --len;
  // A folder too long for the buffer keeps the program's own log rather than a cut path.
  if (len >= sizeof(g_logDirectory)) len = 0;
  if (len > 0) std::memcpy(g_logDirectory, directory, len);
  g_logDirectory[len] = 0;
}

void Assert::writeLog(const char* report, const char* file, int line) {
  char path[4096];
  if (!logPath(path, sizeof(path))) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;

  struct timespec ts;
  long long now = 0;
  if (clock_gettime(CLOCK_REALTIME, &ts) == 0) now = ts.tv_sec;
  char stamp[48];
  CivilTime::format(CivilTime::split(CivilTime::toLocal(now)), true, stamp, sizeof(stamp));
  {
    FdWriter out(fd);
    out.put("Program assert lunched.\r\n");
    out.put("- Time:   ");
    out.put(stamp);
    out.put("\r\n- File:   ");
    out.put(file);
    out.put("\r\n- Line:   ");
    out.putInt(line);
    out.put("\r\n- Report: ");
    out.put(report);
    out.put("\r\n\r\n");
  }
  ::close(fd);
}

void Assert::sourceName(const char* sourceFile, char* buf, unsigned long size) {
  if (size == 0) return;
  if (sourceFile == nullptr) sourceFile = "";
  const size_t rootLen = sourceRootLength();
  const char* p = sourceFile;
  if (rootLen > 0 && std::strncmp(p, __FILE__, rootLen) == 0) {
    p += rootLen;
    // Drop the library folder: "net/channel/X.cpp" is "channel/X" inside its library.
    const char* slash = std::strchr(p, '/');
    if (slash != nullptr) p = slash + 1;
  }
  size_t len = std::strlen(p);
  const char* dot = std::strrchr(p, '.');
  const char* lastSlash = std::strrchr(p, '/');
  if (dot != nullptr && (lastSlash == nullptr || dot > lastSlash))
    len = static_cast<size_t>(dot - p);
  if (len >= size) len = size - 1;
  std::memcpy(buf, p, len);
  buf[len] = 0;
}

void Assert::fail(const char* expression, const char* sourceFile, int line) {
  // The ANSI code page is UTF-8 on this platform, so the texts pass through unchanged.
  char name[1024];
  sourceName(sourceFile, name, sizeof(name));
  report(expression, name, line);
  ::_exit(-1);
}

}  // namespace core
}  // namespace gt
