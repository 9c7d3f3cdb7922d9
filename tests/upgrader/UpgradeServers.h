#pragma once
// Servers and folders for the upgrade tests: the reference download server on a loop thread,
// python's http.server as an outside peer, and a server that accepts and never answers.

#include <atomic>
#include <string>
#include <thread>

#include "core/lang/String.h"

namespace upgradetest {

// A fresh folder under /tmp, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return m_path; }
  gt::core::String str() const { return gt::core::String::fromUtf8(m_path); }
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string m_path;
};

// The download-server component of vantorel-server serving root, with "index.json" written by
// its file-list writer.
class FilesServer {
 public:
  explicit FilesServer(const std::string& root);
  ~FilesServer();
  int port() const { return m_port; }
  std::string url(const std::string& path = "") const;

 private:
  std::string m_root;
  std::atomic<int> m_port{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// python3 -m http.server on a free loopback port.
class PythonServer {
 public:
  explicit PythonServer(const std::string& root);
  ~PythonServer();
  int port() const { return m_port; }
  std::string url(const std::string& path = "") const;

 private:
  int m_pid = -1;
  int m_port = 0;
  int m_output = -1;
};

// Accepts connections and never answers, until destroyed.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Writes root/index.json for the files below root.
void makeIndex(const std::string& root);

}  // namespace upgradetest
