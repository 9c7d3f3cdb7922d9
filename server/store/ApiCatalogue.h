#pragma once
// What the web API offers but does not change: game versions, tunnel servers, map types, maps,
// announcements and the newest client, read from a JSON seed file in the data folder (a demo
// seed is written when the file is missing). Owned by the ApiServer; read on its loop thread.

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace server {

class ApiOptions;

class ApiCatalogue {
 public:
  // Reads the seed; false with a message when it is not a JSON object with the expected lists.
  bool load(const core::String& path, core::String* error);
  // Writes the demo seed whose addresses point at this service's ports.
  static bool writeDemo(const core::String& path, const ApiOptions& options, int apiPort,
                        int filesPort, core::String* error);
  // Puts the demo maps' files under root/maps and a small upgrade tree with its index.json
  // under root/upgrade, keeping what is there already.
  static bool writeDemoFiles(const core::String& root, core::String* error);

  const core::Array<core::Any>& gameVersions() const { return m_gameVersions; }
  const core::Array<core::Any>& tunnelServers() const { return m_tunnelServers; }
  const core::Array<core::Any>& gameMapTypes() const { return m_gameMapTypes; }
  const core::Array<core::Any>& gameMaps() const { return m_gameMaps; }
  const core::Array<core::Any>& broadcasts() const { return m_broadcasts; }
  const core::String& clientVersion() const { return m_clientVersion; }
  const core::String& clientUrl() const { return m_clientUrl; }
  // A notice shown once after every successful login, and the page it opens; empty for none.
  const core::String& loginNotice() const { return m_loginNotice; }
  const core::String& loginNoticeUrl() const { return m_loginNoticeUrl; }

  // The record with this "id", or null.
  const core::Dictionary<core::Any>* findGameVersion(long long id) const;
  const core::Dictionary<core::Any>* findTunnelServer(long long id) const;
  // A tunnel server entry without a "domain", or with "own_tunnel" true (a name of its own for
  // the same tunnel), is this process's own tunnel.
  static bool isOwnTunnel(const core::Dictionary<core::Any>& server);

 private:
  core::Array<core::Any> m_gameVersions;
  core::Array<core::Any> m_tunnelServers;
  core::Array<core::Any> m_gameMapTypes;
  core::Array<core::Any> m_gameMaps;
  core::Array<core::Any> m_broadcasts;
  core::String m_clientVersion;
  core::String m_clientUrl;
  core::String m_loginNotice;
  core::String m_loginNoticeUrl;
};

}  // namespace server
}  // namespace gt
