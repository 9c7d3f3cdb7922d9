#pragma once
// The download-server component of the reference service: serves one folder over HTTP GET and
// HEAD (the upgrade file lists, game versions, maps, the Java runtime), never anything outside
// it. Owned by the ServerApp; loop thread only.

#include <memory>

#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/base/ServerComponent.h"
#include "server/http/HttpServer.h"

namespace gt {
namespace server {

struct FilesOptions {
  static const int DEFAULT_FILES_PORT = 8080;
  net::IpAddress address;  // 0.0.0.0 by default
  int port = DEFAULT_FILES_PORT;
  core::String root;  // the folder served
};

class FileServer : public ServerComponent {
 public:
  explicit FileServer(const FilesOptions& options);
  ~FileServer() override;

  core::String name() const override { return u"files"; }
  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void update() override;
  void stop() override;

  net::SocketAddress address() const;

  // The file below root that a request path names ("/a/b%20c.zip"), or empty when the path is
  // malformed or would leave the folder: "..", "." and empty segments, backslashes and 0 bytes
  // after percent-decoding are refused, and so is a link that resolves outside root.
  static core::String resolve(const core::String& root, const core::String& requestPath);

  // Writes root/index.json: path, MD5 hash and length of every file below root (the list
  // itself left out), sorted by path. False with a message when the folder cannot be read or the
  // list cannot be written.
  static bool makeIndex(const core::String& root, core::String* error);

 private:
  void _handle(const net::HttpRequest& request, HttpReply* reply);

  FilesOptions m_options;
  std::unique_ptr<HttpServer> m_http;
};

}  // namespace server
}  // namespace gt
