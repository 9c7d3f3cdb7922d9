#pragma once
// Brings an installation folder up to date from a download server: reads the server's file list
// "index.json", finds the local files that differ, downloads them into the staging folder
// "upgrade/" with MD5 verification (resuming file by file), and copies them into place. Used by
// the Upgrader program on its one thread; owns its HTTP client.

#include <functional>

#include "core/lang/Binary.h"
#include "core/lang/String.h"
#include "net/http/URL.h"
#include "upgrader/logic/FileInfo.h"
#include "util/RawHttpClient.h"

namespace webtask {

class Upgrader {
 public:
  static constexpr int LIST_TIMEOUT_MS = 60000;
  static constexpr int FILE_TIMEOUT_MS = 60000;
  static constexpr int FILE_ATTEMPTS = 3;
  static constexpr int KEEP_ALIVE_MS = 30000;
  // The file list's reply may take this many bytes and name this many files: a real game
  // version's list (a few thousand files) stays far below both. A file's reply may take its
  // listed length and room for the headers, and never more than MAX_FILE_BYTES (a file is held
  // whole before it is written).
  static constexpr int MAX_LIST_BYTES = 64 * 1024 * 1024;
  static constexpr int MAX_LIST_ENTRIES = 100000;
  static constexpr int REPLY_HEADER_ROOM = 65536;
  static constexpr int MAX_FILE_BYTES = 1024 * 1024 * 1024;

  // Optional. Called with a false flag before each file and every 10 ms of an HTTP wait;
  // setting it stops the work.
  std::function<void(bool& cancel)> cancelCheck;
  // Optional. Called with (list, i) before file i and once more with i == count at the end.
  std::function<void(const FileInfoList&, int index)> progress;

  // A "/" is appended to the base URL's path when it lacks one.
  Upgrader(const gt::net::URL& baseUrl, const gt::core::String& dir);
  virtual ~Upgrader() = default;

  // Loads the file list; out receives every entry whose local file does not have exactly the
  // listed length and MD5. A list larger than MAX_LIST_BYTES or with more than MAX_LIST_ENTRIES
  // entries fails (before it is parsed). An entry whose path is empty, absolute or has a ".."
  // segment fails the check, as it would write outside the folder.
  bool check(FileInfoList* out);
  // Brings every listed file into the staging folder; files staged and verified earlier stay.
  // Fails for an entry whose staging path passes through a symbolic link.
  bool download(const FileInfoList& list);
  // Copies every staged file to its place in the folder. Fails for an entry whose path passes
  // through a symbolic link; files are never opened through a link, and a link in a file's place
  // is replaced by the file.
  bool install(const FileInfoList& list);

  const gt::core::String& errorMessage() const { return m_error; }
  const gt::net::URL& baseUrl() const { return m_baseUrl; }
  const gt::core::String& dir() const { return m_dir; }

  // dir + "/" + path, and dir + "/upgrade/" + path, with "\" turned into "/".
  gt::core::String localPath(const gt::core::String& path) const;
  gt::core::String stagedPath(const gt::core::String& path) const;
  // The file's address below the base URL: each segment percent-encoded from UTF-8.
  gt::net::URL fileUrl(const gt::core::String& path) const;
  // True for a relative path with no empty, "." or ".." segment (after "\" -> "/").
  static bool isSafePath(const gt::core::String& path);
  // The local file has exactly this length and MD5.
  static bool matches(const gt::core::String& file, const FileInfo& info);
  // No folder on the way from dir to dir + "/" + path (the last segment excluded) is a symbolic
  // link or anything but a folder; folders that do not exist yet are fine.
  static bool hasPlainFolders(const gt::core::String& dir, const gt::core::String& path);

 private:
  bool _download(const gt::net::URL& url, gt::core::Binary* out, int timeoutMs, int limit);
  bool _downloadFile(const FileInfo& info);
  static gt::core::String _randomQuery();

  gt::net::URL m_baseUrl;
  gt::core::String m_dir;
  gt::core::String m_error;
  gt::util::RawHttpClient m_http;
};

}  // namespace webtask
