#include "server/files/FileServer.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/io/FileSystem.h"
#include "core/lang/Any.h"
#include "core/lang/Json.h"
#include "net/http/URL.h"
#include "server/base/ServerLog.h"
#include "util/Md5.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Binary;
using core::Dictionary;
using core::String;

namespace {

// The canonical absolute form of an existing path, links resolved; empty when it does not exist.
std::string canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::string();
  return buffer;
}

String contentType(const String& path) {
  const String lower = path.toLower();
  if (lower.endsWith(u".json")) return u"application/json; charset=utf-8";
  if (lower.endsWith(u".html") || lower.endsWith(u".htm")) return u"text/html; charset=utf-8";
  if (lower.endsWith(u".txt")) return u"text/plain; charset=utf-8";
  if (lower.endsWith(u".png")) return u"image/png";
  if (lower.endsWith(u".jpg") || lower.endsWith(u".jpeg")) return u"image/jpeg";
  if (lower.endsWith(u".zip")) return u"application/zip";
  return u"application/octet-stream";
}

// Downloads take no request body at all, so a request that announces one is refused before a
// byte of it is read. A client fetches a page of map pictures at once, several players behind
// one address among them, hence the wider per-address cap.
HttpServerLimits filesLimits() {
  HttpServerLimits limits;
  limits.maxBodyBytes = 0;
  limits.maxConnectionsPerAddress = 64;
  return limits;
}

}  // namespace

FileServer::FileServer(const FilesOptions& options) : m_options(options) {}

FileServer::~FileServer() {
  stop();
}

bool FileServer::start(net::SocketEventSelector* selector, String* error) {
  if (!core::FileSystem::directoryExists(m_options.root) &&
      !core::FileSystem::makeDirectories(m_options.root)) {
    *error = u"cannot create the files folder " + m_options.root;
    return false;
  }
  m_http.reset(new HttpServer(
      u"files",
      [this](const net::HttpRequest& request, const net::SocketAddress&, HttpReply* reply) {
        _handle(request, reply);
      },
      filesLimits()));
  if (!m_http->start(selector, net::SocketAddress(m_options.address, m_options.port), error))
    return false;
  ServerLog::line(u"files", u"serving " + m_options.root);
  return true;
}

void FileServer::update() {
  if (m_http) m_http->update();
}

void FileServer::stop() {
  m_http.reset();
}

net::SocketAddress FileServer::address() const {
  return m_http ? m_http->address() : net::SocketAddress();
}

String FileServer::resolve(const String& root, const String& requestPath) {
  String path = requestPath;
  const int query = path.indexOf(u'?');
  if (query >= 0) path = path.left(query);
  const int fragment = path.indexOf(u'#');
  if (fragment >= 0) path = path.left(fragment);
  if (!path.startsWith(u"/")) return String();
  // In a path "+" is itself, not the form encoding's space.
  path.replace(u"+", u"%2B");
  const Binary raw = net::URL::urlDecode(path);
  for (int i = 0; i < raw.length(); ++i) {
    if (raw[i] == 0 || raw[i] == '\\') return String();
  }
  const String decoded = String::fromUtf8(raw);
  // The decoder replaces malformed UTF-8; such a name cannot be a file we published.
  if (decoded.contains(u'\xFFFD')) return String();
  const String relative = decoded.mid(1, decoded.length() - 1);
  if (relative.isEmpty()) return String();
  // Names starting with a dot (".", "..", ".git", ".htpasswd") are never published.
  for (const String& segment : core::Strings(relative, u"/")) {
    if (segment.isEmpty() || segment.startsWith(u".")) return String();
  }
  const std::string rootReal = canonical(root.toStdString());
  if (rootReal.empty()) return String();
  const std::string full = canonical(rootReal + "/" + relative.toStdString());
  if (full.empty() || full.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return String();
  return String::fromUtf8(full);
}

void FileServer::_handle(const net::HttpRequest& request, HttpReply* reply) {
  if (request.method != u"GET" && request.method != u"HEAD") {
    reply->setText(405, u"Method Not Allowed", u"text/plain; charset=utf-8",
                   u"405 Method Not Allowed\n");
    reply->headers[u"Allow"] = u"GET, HEAD";
    return;
  }
  const String path = resolve(m_options.root, request.uri);
  struct stat st;
  if (path.isEmpty() || stat(path.toStdString().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reply->setText(404, u"Not Found", u"text/plain; charset=utf-8", u"404 Not Found\n");
    return;
  }
  reply->status = 200;
  reply->reason = u"OK";
  reply->headers[u"Content-Type"] = contentType(path);
  reply->headers[u"Cache-Control"] = u"no-cache";
  reply->filePath = path;
  reply->fileOffset = 0;
  reply->fileLength = st.st_size;
}

bool FileServer::makeIndex(const String& root, String* error) {
  if (!core::FileSystem::directoryExists(root)) {
    *error = u"no such folder: " + root;
    return false;
  }
  core::Strings files = core::FileSystem::listFiles(root, true);
  std::vector<String> sorted(files.begin(), files.end());
  std::sort(sorted.begin(), sorted.end());
  Array<Any> list;
  for (const String& relative : sorted) {
    if (relative == u"index.json") continue;
    const String full = root + u"/" + relative;
    const String hash = util::Md5::ofFile(full);
    const long long length = core::FileSystem::fileSize(full);
    if (hash.isEmpty() || length < 0) {
      *error = u"cannot read " + full;
      return false;
    }
    Dictionary<Any> entry;
    entry[u"path"] = Any(relative);
    entry[u"hash"] = Any(hash);
    entry[u"length"] = Any(length);
    list.append(Any(entry));
  }
  String text;
  if (!core::Json::write(list, &text, true)) {
    *error = u"cannot write the file list";
    return false;
  }
  // Written beside and renamed, so a server reading the list never sees half of it.
  const String target = root + u"/index.json";
  const String temporary = target + u".tmp";
  if (!core::FileSystem::writeFile(temporary, text.toUtf8()) ||
      rename(temporary.toStdString().c_str(), target.toStdString().c_str()) != 0) {
    core::FileSystem::deleteFile(temporary);
    *error = u"cannot write " + target;
    return false;
  }
  return true;
}

}  // namespace server
}  // namespace gt
