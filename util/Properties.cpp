/*
 * Backs the settings store with one file. readFile pulls in the bytes, parse splits them into
 * key{value} entries, and each value is kept twice: raw for writing back, and with %APP_DIR%
 * expanded for get. set updates both maps and rewrites the whole file from the raw map through
 * writeFileAtomically, so the file keeps the placeholder rather than the expanded directory.
 */
#include "util/Properties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/lang/Binary.h"
#include "core/lang/Environment.h"

namespace gt {
namespace util {

using core::Binary;
using core::Dictionary;
using core::String;

namespace {

// A settings file is small; anything beyond this is not ours and is read as empty.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

const char16_t kAppDir[] = u"%APP_DIR%";

Binary readFile(const String& path) {
  Binary out;
  int fd = ::open(path.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  // Only a regular file within the size limit is read. Anything else gives empty bytes, which
  // parse as an empty store.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    ::close(fd);
    return out;
  }
  out.resize(static_cast<int>(st.st_size));
  int got = 0;
  while (got < out.length()) {
    ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(out.length() - got));
    // A read interrupted by a signal is retried. End of file or an error stops the loop, and
    // truncate keeps only the bytes actually read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  ::close(fd);
  out.truncate(got);
  return out;
}

// The file holds a remembered password: it is written owner-only, and through a temporary
// file beside it that replaces it by rename, so a crash mid-write never leaves half a file.
bool writeFileAtomically(const String& path, const Binary& bytes) {
  std::string target = path.toStdString();
  // The process id in the temporary name keeps two processes from writing the same temporary file.
  std::string temp = target + ".tmp" + std::to_string(static_cast<long>(::getpid()));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // O_CREAT's mode applies only when the file is new and is narrowed by the umask, so the
  // owner-only mode is set again explicitly.
  bool ok = ::fchmod(fd, 0600) == 0;
  int done = 0;
  while (ok && done < bytes.length()) {
    ssize_t n = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.length() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<int>(n);
  }
  // Flushing before the rename puts the contents on disk before the name points at them.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed, and the original file stays as it was.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

Properties::Properties(const String& path) : m_path(path) {
  load();
}

String Properties::get(const String& key) const {
  return m_values.get(key);
}

void Properties::set(const String& key, const String& value) {
  // The expanded value is served by get, while the raw one is what _save writes back.
  m_values.set(key, expand(value));
  m_rawValues.set(key, value);
  _save();
}

void Properties::load() {
  m_values.clear();
  m_rawValues.clear();
  m_rawValues = parse(String::fromUtf8(readFile(m_path)));
  for (const auto& item : m_rawValues) m_values.set(item.first, expand(item.second));
}

Dictionary<String> Properties::parse(const String& text) {
  Dictionary<String> out;
  const int n = text.length();
  int keyStart = 0;
  for (int i = 0; i < n; ++i) {
    char16_t c = text[i];
    // Whitespace and control characters restart the key, so the key is the text after the last
    // such character before "{".
    if (c <= 32) {
      keyStart = i + 1;
      continue;
    }
    if (c != u'{') continue;
    int depth = 1;
    int close = -1;
    // Braces nest: "a{x{y}z}" gives key "a" with value "x{y}z".
    for (int j = i + 1; j < n; ++j) {
      if (text[j] == u'{') {
        ++depth;
      } else if (text[j] == u'}' && --depth == 0) {
        close = j;
        break;
      }
    }
    if (close < 0) break;
    out.set(text.mid(keyStart, i - keyStart), text.mid(i + 1, close - i - 1));
    i = close;
    keyStart = close + 1;
  }
  return out;
}

String Properties::format(const Dictionary<String>& values) {
  String out;
  for (const auto& item : values) {
    out.append(item.first).append(u'{').append(item.second).append(u"}\r\n");
  }
  return out;
}

String Properties::expand(const String& value) {
  if (!value.contains(String(kAppDir))) return value;
  String out = value;
  out.replace(String(kAppDir), core::Environment::getProgramDirectory());
  return out;
}

void Properties::_save() const {
  writeFileAtomically(m_path, format(m_rawValues).toUtf8());
}

}  // namespace util
}  // namespace gt
