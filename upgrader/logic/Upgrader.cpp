#include "upgrader/logic/Upgrader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/FileSystem.h"
#include "core/lang/Any.h"
#include "core/lang/Json.h"
#include "core/lang/Path.h"
#include "core/lang/Random.h"
#include "core/lang/Strings.h"
#include "net/http/HttpResponse.h"
#include "util/Md5.h"

namespace webtask {

using gt::core::Any;
using gt::core::Array;
using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::FileSystem;
using gt::core::String;
using gt::net::URL;

namespace {

String slashes(const String& path) {
  String p = path;
  p.replace(u'\\', u'/');
  return p;
}

// The mode a freshly installed file gets: the replaced file's mode when there was one (an
// executable stays executable), otherwise executable only for programs and scripts. A link in
// the file's place is replaced, and its target's mode means nothing here.
mode_t installMode(const std::string& target, const Binary& head) {
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  const bool program = (head.length() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
                        head[3] == 'F') ||
                       (head.length() >= 2 && head[0] == '#' && head[1] == '!');
  return program ? 0755 : 0644;
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Creates file afresh (a link or file in its place is removed first, never followed) with the
// bytes and the mode.
bool createFile(const std::string& file, const Binary& data, mode_t mode) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data.data(), static_cast<size_t>(data.length()));
  ok = ::fchmod(fd, mode) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// The whole content of a plain file, opened without following a link.
bool readPlainFile(const std::string& file, Binary* out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  out->clear();
  uint8_t buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<int>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

Upgrader::Upgrader(const URL& baseUrl, const String& dir)
    : m_baseUrl(baseUrl), m_dir(dir), m_http(KEEP_ALIVE_MS) {
  if (!m_baseUrl.path.endsWith(u"/")) m_baseUrl.path += u"/";
  m_http.abortCheck = [this](bool& abort) {
    if (cancelCheck) cancelCheck(abort);
  };
}

String Upgrader::localPath(const String& path) const {
  return m_dir + u"/" + slashes(path);
}

String Upgrader::stagedPath(const String& path) const {
  return m_dir + u"/upgrade/" + slashes(path);
}

URL Upgrader::fileUrl(const String& path) const {
  String encoded;
  const gt::core::Strings segments(slashes(path), u"/");
  for (int i = 0; i < segments.count(); ++i) {
    if (i > 0) encoded += u"/";
    encoded += URL::urlEncode(segments[i].toUtf8());
  }
  URL url = m_baseUrl;
  url.path += encoded;
  url.query = _randomQuery();
  url.fragment.clear();
  return url;
}

bool Upgrader::isSafePath(const String& path) {
  const String p = slashes(path);
  if (p.isEmpty() || p.startsWith(u"/")) return false;
  for (const String& segment : gt::core::Strings(p, u"/")) {
    if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
  }
  return !p.contains(u'\0');
}

bool Upgrader::hasPlainFolders(const String& dir, const String& path) {
  const gt::core::Strings segments(slashes(path), u"/");
  std::string folder = dir.toStdString();
  for (int i = 0; i + 1 < segments.count(); ++i) {
    folder += "/" + segments[i].toStdString();
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;  // the rest is created as plain folders
      return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

bool Upgrader::matches(const String& file, const FileInfo& info) {
  if (!FileSystem::fileExists(file)) return false;
  if (FileSystem::fileSize(file) != info.length) return false;
  return gt::util::Md5::ofFile(file) == info.hash;
}

String Upgrader::_randomQuery() {
  static gt::core::Random random;
  return u"_rnd=" + String::valueOf(random.next64());
}

bool Upgrader::_download(const URL& url, Binary* out, int timeoutMs, int limit) {
  gt::net::HttpResponse response;
  m_http.setReceiveLimit(limit);
  if (!m_http.get(url, &response, timeoutMs)) {
    m_error = m_http.replyTooLarge() ? u"回复过大: " + url.toString()
                                     : u"网络请求失败或超时: " + url.toString();
    return false;
  }
  if (response.statusCode != 200) {
    m_error = String::valueOf(response.statusCode) + u"-" + response.reason + u" ";
    return false;
  }
  *out = std::move(response.content);
  return true;
}

bool Upgrader::check(FileInfoList* out) {
  m_error.clear();
  out->clear();
  URL listUrl = m_baseUrl;
  listUrl.path += u"index.json";
  listUrl.query = _randomQuery();
  Binary content;
  if (!_download(listUrl, &content, LIST_TIMEOUT_MS, MAX_LIST_BYTES)) return false;
  // Every entry takes one "{", every value a "," or ":" before it: counting them bounds what the
  // parse would build before anything is built.
  long long structure = 0;
  int objects = 0;
  const uint8_t* bytes = content.data();
  for (int i = 0; i < content.length(); ++i) {
    const uint8_t c = bytes[i];
    if (c == '{') ++objects;
    if (c == '{' || c == '[' || c == ',' || c == ':') ++structure;
  }
  if (objects > MAX_LIST_ENTRIES || structure > 16LL * MAX_LIST_ENTRIES) {
    m_error = u"文件列表过大";
    return false;
  }
  Array<Any> items;
  if (!gt::core::Json::parse(String::fromUtf8(content), &items)) {
    m_error = u"无效的JSON";
    return false;
  }
  if (items.count() > MAX_LIST_ENTRIES) {
    m_error = u"文件列表过大";
    return false;
  }
  FileInfoList list;
  for (const Any& item : items) {
    FileInfo info;
    if (item.is<Dictionary<Any>>()) {
      const Dictionary<Any>& entry = item.as<Dictionary<Any>>();
      if (const Any* v = entry.find(u"path")) info.path = v->toString();
      if (const Any* v = entry.find(u"hash")) info.hash = v->toString();
      if (const Any* v = entry.find(u"length")) info.length = v->toInt();
    }
    // A listed path must stay inside the folder: refuse the whole list rather than write
    // anywhere else.
    if (!isSafePath(info.path)) {
      m_error = u"文件路径无效: " + info.path;
      return false;
    }
    list.append(info);
  }
  for (const FileInfo& info : list) {
    if (!matches(localPath(info.path), info)) out->append(info);
  }
  return true;
}

bool Upgrader::_downloadFile(const FileInfo& info) {
  const URL url = fileUrl(info.path);
  Binary content;
  bool ok = false;
  for (int attempt = 0; attempt < FILE_ATTEMPTS && !ok; ++attempt) {
    // A body longer than the listed length could never pass the check after the download.
    const int limit = info.length > MAX_FILE_BYTES - REPLY_HEADER_ROOM
                          ? MAX_FILE_BYTES
                          : (info.length < 0 ? 0 : info.length) + REPLY_HEADER_ROOM;
    ok = _download(url, &content, FILE_TIMEOUT_MS, limit);
    bool cancel = false;
    if (!ok && cancelCheck) cancelCheck(cancel);
    if (cancel) break;
  }
  if (!ok) {
    m_error = u"文件下载失败: " + info.path;
    return false;
  }
  const String staged = stagedPath(info.path);
  if (!hasPlainFolders(m_dir, u"upgrade/" + info.path)) {
    m_error = u"文件路径含有符号链接: " + info.path;
    return false;
  }
  if (!FileSystem::makeDirectories(gt::core::Path::getDirectory(staged)) ||
      !createFile(staged.toStdString(), content, 0644)) {
    m_error = u"文件写入失败: " + info.path;
    return false;
  }
  return true;
}

bool Upgrader::download(const FileInfoList& list) {
  m_error.clear();
  for (int i = 0; i < list.count(); ++i) {
    const FileInfo& info = list[i];
    if (progress) progress(list, i);
    bool cancel = false;
    if (cancelCheck) cancelCheck(cancel);
    if (cancel) {
      m_error = u"用户中止";
      return false;
    }
    if (!isSafePath(info.path)) {
      m_error = u"文件路径无效: " + info.path;
      return false;
    }
    // Nothing is read or written through a link in the staging folder.
    if (!hasPlainFolders(m_dir, u"upgrade/" + info.path)) {
      m_error = u"文件路径含有符号链接: " + info.path;
      return false;
    }
    if (matches(stagedPath(info.path), info)) continue;  // staged by an earlier run
    if (!_downloadFile(info)) return false;
    if (gt::util::Md5::ofFile(stagedPath(info.path)) != info.hash) {
      m_error = u"下载后文件校验失败: " + info.path;
      return false;
    }
  }
  if (progress) progress(list, list.count());
  return true;
}

bool Upgrader::install(const FileInfoList& list) {
  m_error.clear();
  for (const FileInfo& info : list) {
    if (!isSafePath(info.path)) {
      m_error = u"文件路径无效: " + info.path;
      return false;
    }
    // A folder on the way that is a link (one a version archive brought, say) would carry the
    // file out of the installation folder.
    if (!hasPlainFolders(m_dir, info.path) || !hasPlainFolders(m_dir, u"upgrade/" + info.path)) {
      m_error = u"文件路径含有符号链接: " + info.path;
      return false;
    }
    const String local = localPath(info.path);
    const std::string target = local.toStdString();
    // Copied beside the target and renamed over it: a running program can be replaced, and a
    // failed copy never leaves half a file in place. Neither the staged file nor the copy is
    // opened through a link, and a link in the target's place is replaced, not followed.
    const std::string temporary = target + ".upgrading";
    Binary content;
    bool ok = readPlainFile(stagedPath(info.path).toStdString(), &content) &&
              FileSystem::makeDirectories(gt::core::Path::getDirectory(local)) &&
              createFile(temporary, content, installMode(target, content.left(4))) &&
              rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
      ::unlink(temporary.c_str());
      m_error = u"文件复制失败: " + info.path;
      return false;
    }
  }
  return true;
}

}  // namespace webtask
