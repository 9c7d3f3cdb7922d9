#include "upgrader/logic/Upgrader.h"

#include <stdio.h>
#include <sys/stat.h>

#include "core/io/FileSystem.h"
#include "core/io/RandomAccessFile.h"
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
// executable stays executable), otherwise executable only for programs and scripts.
mode_t installMode(const std::string& target, const Binary& head) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const bool program = (head.length() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
                        head[3] == 'F') ||
                       (head.length() >= 2 && head[0] == '#' && head[1] == '!');
  return program ? 0755 : 0644;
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

bool Upgrader::matches(const String& file, const FileInfo& info) {
  if (!FileSystem::fileExists(file)) return false;
  if (FileSystem::fileSize(file) != info.length) return false;
  return gt::util::Md5::ofFile(file) == info.hash;
}

String Upgrader::_randomQuery() {
  static gt::core::Random random;
  return u"_rnd=" + String::valueOf(random.next64());
}

bool Upgrader::_download(const URL& url, Binary* out, int timeoutMs) {
  gt::net::HttpResponse response;
  if (!m_http.get(url, &response, timeoutMs)) {
    m_error = u"网络请求失败或超时: " + url.toString();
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
  if (!_download(listUrl, &content, LIST_TIMEOUT_MS)) return false;
  Array<Any> items;
  if (!gt::core::Json::parse(String::fromUtf8(content), &items)) {
    m_error = u"无效的JSON";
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
    ok = _download(url, &content, FILE_TIMEOUT_MS);
    bool cancel = false;
    if (!ok && cancelCheck) cancelCheck(cancel);
    if (cancel) break;
  }
  if (!ok) {
    m_error = u"文件下载失败: " + info.path;
    return false;
  }
  const String staged = stagedPath(info.path);
  if (!FileSystem::makeDirectories(gt::core::Path::getDirectory(staged)) ||
      !FileSystem::writeFile(staged, content)) {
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
    const String local = localPath(info.path);
    const String staged = stagedPath(info.path);
    const std::string target = local.toStdString();
    // Copied beside the target and renamed over it: a running program can be replaced, and a
    // failed copy never leaves half a file in place.
    const String temporary = local + u".upgrading";
    Binary head;
    gt::core::RandomAccessFile(staged, gt::core::RandomAccessFile::OPEN_EXISTING,
                               gt::core::RandomAccessFile::ACCESS_READ)
        .readAt(head, 0, 4);
    const mode_t mode = installMode(target, head);
    bool ok = isSafePath(info.path) &&
              FileSystem::makeDirectories(gt::core::Path::getDirectory(local)) &&
              FileSystem::copyFile(staged, temporary) &&
              chmod(temporary.toStdString().c_str(), mode) == 0 &&
              rename(temporary.toStdString().c_str(), target.c_str()) == 0;
    if (!ok) {
      FileSystem::deleteFile(temporary);
      m_error = u"文件复制失败: " + info.path;
      return false;
    }
  }
  return true;
}

}  // namespace webtask
