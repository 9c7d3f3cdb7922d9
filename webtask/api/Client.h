#pragma once
// The session object every form reaches the service and the local configuration through: it
// owns "properties.cfg", the ApiClient with its session and the newest client version. Owned by
// the main window for the life of the process; user-interface thread only.

#include <functional>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/String.h"
#include "net/http/URL.h"
#include "util/Properties.h"
#include "webtask/api/ApiClient.h"

namespace webtask {

class Client {
 public:
  static const char16_t* const CONFIG_FILE;  // "properties.cfg", in the data directory
  // Configuration keys of the service addresses, and what a fresh install uses.
  static const char16_t* const KEY_SERVER_API;
  static const char16_t* const KEY_SERVER_SITE;
  static const char16_t* const KEY_SERVER_DOWNLOAD;
  static const char16_t* const DEFAULT_SERVER_API;
  static const char16_t* const DEFAULT_SERVER_SITE;
  static const char16_t* const DEFAULT_SERVER_DOWNLOAD;
  static const char16_t* const KEY_JAVAW_PARAMS;
  static const char16_t* const DEFAULT_JAVAW_PARAMS;
  // The upgrade helper and the copy of it that an upgrade stages for the next start.
  static const char16_t* const UPGRADER_FILE;
  static const char16_t* const UPGRADER_STAGED_FILE;

  // Called with a false flag whenever the API client's HTTP layer waits; setting the flag ends
  // the wait and the call fails. Owner thread.
  std::function<void(bool& abort)> abortCheck;

  // The data directory of this user ("Vantorel" under the common application data) and the
  // running program's folders (beside it when portable, the player's folders when installed).
  Client();
  // The same with both directories given (tests, tools that run beside another install): a
  // portable copy in applicationDirectory.
  Client(const gt::core::String& dataDirectory, const gt::core::String& applicationDirectory);
  Client(const gt::core::String& dataDirectory, const gt::core::ApplicationFolders& folders);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Sweeps the game's crash leftovers; does not log out (the owner does that first).
  virtual ~Client();

  gt::util::Properties& properties() { return m_properties; }
  const gt::util::Properties& properties() const { return m_properties; }
  ApiClient& apiClient() { return m_apiClient; }
  // The "new_version" text of the last login reply; empty before.
  const gt::core::String& newestVersion() const { return m_newestVersion; }
  const gt::core::String& dataDirectory() const { return m_dataDirectory; }
  // Where the game folder, archives and the private Java go (the program's folder when portable).
  const gt::core::String& applicationDirectory() const { return m_folders.applicationDirectory(); }
  // Where the helper programs live.
  const gt::core::String& programDirectory() const { return m_folders.programDirectory(); }
  const gt::core::ApplicationFolders& folders() const { return m_folders; }

  // The service addresses from the configuration, or their defaults when absent or empty.
  gt::net::URL apiAddress() const;
  gt::net::URL siteAddress() const;
  gt::net::URL downloadAddress() const;
  // Points the API client at the configured API address again, after the settings changed it.
  void applyServiceAddress() { m_apiClient.setEndpoint(apiAddress()); }

  // Ends a still-open session, then logs in; url (may be null) receives the address that goes
  // with the newest version.
  bool login(const gt::core::String& name, const gt::core::String& pwd, gt::core::String* url);
  // Sends nothing while logged out.
  void logout();

  // "Vantorel" under the common application data directory.
  static gt::core::String defaultDataDirectory();
  // Whether the leftover sweep deletes a file of this name: extensions "log" and "mdmp", and
  // names ending in ".log.gz", ignoring letter case.
  static bool isCrashLeftover(const gt::core::String& fileName);

 private:
  void _installStagedUpgrader();
  void _sweepCrashLeftovers();

  gt::core::String m_dataDirectory;
  gt::core::ApplicationFolders m_folders;
  gt::util::Properties m_properties;
  ApiClient m_apiClient;
  gt::core::String m_newestVersion;
};

}  // namespace webtask
