/*
 * Implements the stateless file-system calls with POSIX primitives on normalised paths. Whole-file
 * reads and writes go through RandomAccessFile, while copying, deleting and directory work use raw
 * descriptors, lstat, unlink and rmdir. A shared recursive walk collects relative paths sorted
 * into files, other entries and directories; emptyDirectory uses it to delete and the list
 * functions use it to report. Entries are classified with lstat, so symbolic links are never
 * descended into.
 */
#include "core/io/FileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/io/RandomAccessFile.h"
#include "core/lang/Path.h"

namespace gt {
namespace core {

namespace {

// Each public call passes its path through here; callers treat an empty result as failure.
std::string native(const String& path) {
  return Path::normalize(path).toStdString();
}

// Directory entries with their kind; symbolic links are reported as links, not followed, so a
// walk never leaves the tree or loops.
struct Entry {
  std::string name;
  // Taken from lstat, so a link to a directory is neither a directory nor a file here and ends up
  // among the others.
  bool isDir;
  bool isFile;
};

bool readEntries(const std::string& dir, std::vector<Entry>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry that vanished or cannot be examined between readdir and lstat is skipped instead of
    // failing the listing.
    if (::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    out.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
  }
  ::closedir(d);
  return true;
}

// Every entry below dir as a path relative to it; directories before their contents.
void walk(const std::string& dir, const std::string& prefix, std::vector<std::string>& files,
          std::vector<std::string>& others, std::vector<std::string>& dirs) {
  std::vector<Entry> entries;
  // An unreadable directory contributes nothing and reports no error to the caller.
  if (!readEntries(dir, entries)) return;
  for (const Entry& e : entries) {
    const std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
    if (e.isDir) {
      // Recording the directory before recursing puts it ahead of its contents, e.g. "a" then
      // "a/b.txt".
      dirs.push_back(rel);
      walk(dir + "/" + e.name, rel, files, others, dirs);
    } else if (e.isFile) {
      files.push_back(rel);
    } else {
      others.push_back(rel);
    }
  }
}

void makeWritable(const std::string& path) {
  struct stat st;
  // Adds only the owner write bit and keeps the other bits; links are skipped because chmod would
  // act on their target.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool writeWith(const String& path, const Binary& data, int openMode) {
  RandomAccessFile file(path, openMode, RandomAccessFile::ACCESS_WRITE,
                        RandomAccessFile::SHARE_READ);
  if (!file.isOpen()) return false;
  // OPEN_ALWAYS keeps old content, so truncating to zero makes writeFile replace the file;
  // OPEN_APPEND instead writes at the end, where open placed the position.
  if (openMode == RandomAccessFile::OPEN_ALWAYS && !file.truncate(0)) return false;
  return file.write(data);
}

Strings toStrings(const std::vector<std::string>& names) {
  Strings out;
  for (const std::string& n : names) out.append(String::fromUtf8(n));
  return out;
}

}  // namespace

bool FileSystem::fileExists(const String& path) {
  struct stat st;
  const std::string p = native(path);
  // stat follows links, so a link to a file counts as a file and a dangling link as missing.
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSystem::directoryExists(const String& path) {
  std::string p = native(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSystem::fileSize(const String& path) {
  struct stat st;
  const std::string p = native(path);
  // A directory or a missing path yields 0, the same as an empty file.
  if (p.empty() || ::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return st.st_size;
}

long long FileSystem::lastWriteTime(const String& path) {
  struct stat st;
  const std::string p = native(path);
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
  // st_mtime is whole seconds; it is reported for directories too.
  return st.st_mtime;
}

Binary FileSystem::readFile(const String& path) {
  RandomAccessFile file(path, RandomAccessFile::OPEN_EXISTING, RandomAccessFile::ACCESS_READ,
                        RandomAccessFile::SHARE_BOTH);
  Binary out;
  const long long size = file.size();
  // A Binary holds at most INT_MAX bytes.
  if (!file.isOpen() || size > 2147483647LL) return Binary();
  // read takes up to size bytes from position 0; an empty file yields an empty Binary either way.
  if (!file.read(out, static_cast<int>(size))) return Binary();
  return out;
}

bool FileSystem::writeFile(const String& path, const Binary& data) {
  return writeWith(path, data, RandomAccessFile::OPEN_ALWAYS);
}

bool FileSystem::appendFile(const String& path, const Binary& data) {
  return writeWith(path, data, RandomAccessFile::OPEN_APPEND);
}

bool FileSystem::copyFile(const String& from, const String& to) {
  const std::string src = native(from);
  const std::string dst = native(to);
  if (src.empty() || dst.empty()) return false;
  // O_CLOEXEC keeps these descriptors out of child processes started meanwhile.
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return false;
  }
  // A newly created target gets the source's rwx bits as limited by the umask; fchmod below sets
  // the full mode after copying.
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    // A read-only target is to be overwritten too.
    makeWritable(dst);
    // Second attempt, after adding the owner write bit to an existing read-only target.
    out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  }
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the copy as a failure; n == 0 is the end of the source.
    if (n < 0) ok = false;
    if (n <= 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that moves no bytes counts as failure instead of being retried.
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::fchmod(out, st.st_mode & 07777);
  ::close(in);
  // close can report a deferred write error, so its result decides success too.
  if (::close(out) != 0) ok = false;
  return ok;
}

bool FileSystem::deleteFile(const String& path) {
  const std::string p = native(path);
  if (p.empty()) return false;
  struct stat st;
  // lstat judges a link by itself, so the link is unlinked and its target kept; directories are
  // refused and left to removeDirectory.
  if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  makeWritable(p);
  return ::unlink(p.c_str()) == 0;
}

bool FileSystem::removeDirectory(const String& path) {
  const std::string p = native(path);
  if (p.empty()) return false;
  makeWritable(p);
  // rmdir fails unless the directory is empty.
  return ::rmdir(p.c_str()) == 0;
}

bool FileSystem::emptyDirectory(const String& path) {
  std::string root = native(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!directoryExists(path)) return false;
  // Entries inside a read-only directory cannot be removed; open it up first.
  makeWritable(root);
  std::vector<std::string> files, others, dirs;
  walk(root, "", files, others, dirs);
  bool ok = true;
  // Every sub-directory is opened up before any unlink, because removing an entry needs write
  // access to the directory holding it.
  for (const std::string& d : dirs) makeWritable(root + "/" + d);
  // Links and other non-directory entries are unlinked just like plain files.
  files.insert(files.end(), others.begin(), others.end());
  for (const std::string& f : files) {
    const std::string p = root + "/" + f;
    makeWritable(p);
    if (::unlink(p.c_str()) != 0) ok = false;
  }
  // Longest path first: a sub-directory always goes before its parent.
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& d : dirs) {
    if (::rmdir((root + "/" + d).c_str()) != 0) ok = false;
  }
  return ok;
}

bool FileSystem::makeDirectories(const String& path) {
  const std::string p = native(path);
  if (p.empty()) return false;
  std::string built;
  size_t start = 0;
  // An absolute path starts building from "/" so the first component is created under the root.
  if (p[0] == '/') {
    built = "/";
    start = 1;
  }
  // The <= lets a final component without a trailing slash be handled: slash becomes the size, and
  // start then passes it.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    const std::string part = p.substr(start, slash - start);
    if (!part.empty()) {
      // Inserts a separator between components except right after the root "/"; e.g. "a/b/c" tries
      // "a", "a/b", then "a/b/c".
      if (!built.empty() && built.back() != '/') built += '/';
      built += part;
      // EEXIST lets existing levels pass; any other error stops the loop, and the final check
      // decides the result.
      if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) break;
    }
    start = slash + 1;
  }
  // Success is judged by the end state: an existing directory gives true, a last level that is a
  // file gives false.
  return directoryExists(path);
}

namespace {

// Plain files (or sub-directories) of root: directly inside it, or the whole tree as relative
// paths.
Strings listEntries(const String& path, bool recursive, bool directories) {
  std::string root = native(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::vector<std::string> files, others, dirs;
  if (recursive) {
    walk(root, "", files, others, dirs);
  } else {
    std::vector<Entry> entries;
    readEntries(root, entries);
    for (const Entry& e : entries) {
      // Without recursion one readEntries result is filtered by kind and only bare names are kept.
      if (directories ? e.isDir : e.isFile) (directories ? dirs : files).push_back(e.name);
    }
  }
  // With recursion walk fills all three vectors, and only the requested one is returned.
  return toStrings(directories ? dirs : files);
}

}  // namespace

Strings FileSystem::listFiles(const String& path, bool recursive) {
  return listEntries(path, recursive, false);
}

Strings FileSystem::listDirectories(const String& path, bool recursive) {
  return listEntries(path, recursive, true);
}

}  // namespace core
}  // namespace gt
