/*
 * Reads the web API's fixed catalogue from a JSON seed file, and writes a demo seed and demo
 * files. load checks the file's size, parses it as one JSON object, copies five lists through
 * readList after checking the shape of their elements, and then takes the optional client and
 * login notice fields. writeDemo builds a seed with the same keys, with its addresses made from
 * the public host and the two ports, and writes it as JSON. findGameVersion and findTunnelServer
 * search the loaded lists one record at a time by "id".
 */
#include "server/store/ApiCatalogue.h"

#include "core/io/FileSystem.h"
#include "core/lang/Json.h"
#include "server/api/ApiOptions.h"
#include "server/demo/DemoGameVersion.h"
#include "server/demo/DemoMaps.h"
#include "server/files/FileServer.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

namespace {

// Larger seed files are refused before any byte is read, so a wrong path cannot pull a huge file
// into memory; the limit is 4 × 1024 × 1024 = 4,194,304 bytes.
const long long MAX_SEED_BYTES = 4 * 1024 * 1024;

// The list under key: every element a dictionary with an "id" (records) or any text (types).
bool readList(const Dictionary<Any>& seed, const String& key, bool records, Array<Any>* out,
              String* error) {
  // In records mode every element must be a dictionary; in types mode only dictionaries are
  // refused, so numbers or nested lists pass. out is replaced only after every element has passed,
  // so after a failure it keeps what it held before.
  const Any* value = seed.find(key);
  if (!value) return true;  // an absent list offers nothing
  if (!value->is<Array<Any>>()) {
    *error = u"\"" + key + u"\" is not a list";
    return false;
  }
  for (const Any& item : value->as<Array<Any>>()) {
    if (records && !item.is<Dictionary<Any>>()) {
      *error = u"an element of \"" + key + u"\" is not an object";
      return false;
    }
    if (!records && item.is<Dictionary<Any>>()) {
      *error = u"an element of \"" + key + u"\" is not a text";
      return false;
    }
  }
  *out = value->as<Array<Any>>();
  return true;
}

// Returns the first record whose "id" converts to id, and skips records without an "id". The
// elements must be dictionaries; readList ensures this for the record lists that load reads.
const Dictionary<Any>* findById(const Array<Any>& list, long long id) {
  for (const Any& item : list) {
    const Dictionary<Any>& record = item.as<Dictionary<Any>>();
    const Any* value = record.find(u"id");
    if (value && value->toLongLong() == id) return &record;
  }
  return nullptr;
}

// Turns a brace list of name and value pairs into a dictionary, setting each pair in order, so
// that writeDemo can write every record as one literal.
Dictionary<Any> record(std::initializer_list<std::pair<const char16_t*, Any>> members) {
  Dictionary<Any> out;
  for (const auto& member : members) out.set(member.first, member.second);
  return out;
}

}  // namespace

bool ApiCatalogue::load(const String& path, String* error) {
  // A negative size and an oversized file both get the same message, and nothing is parsed then.
  const long long size = core::FileSystem::fileSize(path);
  if (size < 0 || size > MAX_SEED_BYTES) {
    *error = u"cannot read the catalogue " + path;
    return false;
  }
  Dictionary<Any> seed;
  // The file's bytes are decoded as UTF-8 before parsing. The seed must be a JSON object at the
  // top; a top-level array or any other value is refused here.
  if (!core::Json::parse(String::fromUtf8(core::FileSystem::readFile(path)), &seed)) {
    *error = u"the catalogue " + path + u" is not a JSON object";
    return false;
  }
  String what;
  // The lists are read in this order, and the first failure stops the chain: lists read before it
  // are already replaced, and later ones keep their old values. The message names the file and,
  // through readList's text, the key that failed.
  if (!readList(seed, u"game_versions", true, &m_gameVersions, &what) ||
      !readList(seed, u"tunnel_servers", true, &m_tunnelServers, &what) ||
      !readList(seed, u"game_map_types", false, &m_gameMapTypes, &what) ||
      !readList(seed, u"game_maps", true, &m_gameMaps, &what) ||
      !readList(seed, u"broadcasts", true, &m_broadcasts, &what)) {
    *error = u"the catalogue " + path + u": " + what;
    return false;
  }
  // Both "client" and "login_notice" are optional. A missing key, or a value that is not an
  // object, leaves the four fields as they were; inside an object, each member is read with get
  // and toString.
  const Any* client = seed.find(u"client");
  if (client && client->is<Dictionary<Any>>()) {
    const Dictionary<Any>& fields = client->as<Dictionary<Any>>();
    m_clientVersion = fields.get(u"version").toString();
    m_clientUrl = fields.get(u"url").toString();
  }
  const Any* notice = seed.find(u"login_notice");
  if (notice && notice->is<Dictionary<Any>>()) {
    const Dictionary<Any>& fields = notice->as<Dictionary<Any>>();
    m_loginNotice = fields.get(u"msg").toString();
    m_loginNoticeUrl = fields.get(u"url").toString();
  }
  return true;
}

const Dictionary<Any>* ApiCatalogue::findGameVersion(long long id) const {
  return findById(m_gameVersions, id);
}

const Dictionary<Any>* ApiCatalogue::findTunnelServer(long long id) const {
  return findById(m_tunnelServers, id);
}

// Either condition is enough. In the demo seed, record 1 has no "domain" and record 2 has "domain"
// "localhost" with "own_tunnel" true, so both count as this process's tunnel, while records 3 to 5
// do not.
bool ApiCatalogue::isOwnTunnel(const Dictionary<Any>& server) {
  return server.get(u"own_tunnel").toBool() || server.get(u"domain").toString().isEmpty();
}

bool ApiCatalogue::writeDemo(const String& path, const ApiOptions& options, int apiPort,
                             int filesPort, String* error) {
  const String files = u"http://" + options.publicHost + u":" + String::valueOf(filesPort) + u"/";
  const String site = u"http://" + options.publicHost + u":" + String::valueOf(apiPort) + u"/";
  Dictionary<Any> seed;
  // The client's url ends in "upgrade/", the same folder name under which writeDemoFiles builds
  // its upgrade tree.
  seed.set(u"client", record({{u"version", u"0.0.1"}, {u"url", files + u"upgrade/"}}));
  // Each version record carries a download zip and an upgrade folder below the files base; the
  // third record comes from DemoGameVersion, built from the same base.
  seed.set(u"game_versions", Array<Any>{
                                 record({{u"id", 1},
                                         {u"is_active", true},
                                         {u"number", u"1.6.4"},
                                         {u"caption", u"纯净版"},
                                         {u"download_url", files + u"versions/1.6.4-vanilla.zip"},
                                         {u"upgrade_url", files + u"versions/1.6.4-vanilla/"}}),
                                 record({{u"id", 2},
                                         {u"is_active", true},
                                         {u"number", u"1.7.10"},
                                         {u"caption", u"纯净版"},
                                         {u"download_url", files + u"versions/1.7.10-vanilla.zip"},
                                         {u"upgrade_url", files + u"versions/1.7.10-vanilla/"}}),
                                 // Playable without the game: made from vantorel-demo-game.
                                 Any(DemoGameVersion::record(files)),
                             });
  // The first two are the tunnel of this very process ("domain" and "connect_port" are filled
  // in when answering), under two names; the others show the client's delay table every case
  // it has: a line under maintenance, a name that does not resolve, a port nobody listens on.
  seed.set(u"tunnel_servers", Array<Any>{record({{u"id", 1},
                                                 {u"is_active", true},
                                                 {u"caption", u"本机线路"},
                                                 {u"desc", u"参考服务自带的隧道服务器"},
                                                 {u"level", 1},
                                                 {u"level_desc", u"普通"},
                                                 {u"accept_types", u"TCP;UDP"}}),
                                         record({{u"id", 2},
                                                 {u"is_active", true},
                                                 {u"own_tunnel", true},
                                                 {u"caption", u"本机线路（localhost）"},
                                                 {u"desc", u"同一台隧道服务器，以主机名连接"},
                                                 {u"level", 2},
                                                 {u"level_desc", u"高级"},
                                                 {u"accept_types", u"TCP;UDP"},
                                                 {u"domain", u"localhost"}}),
                                         record({{u"id", 3},
                                                 {u"is_active", false},
                                                 {u"caption", u"维护中的线路"},
                                                 {u"desc", u"暂停使用"},
                                                 {u"level", 1},
                                                 {u"level_desc", u"普通"},
                                                 {u"accept_types", u"TCP"},
                                                 {u"domain", u"127.0.0.1"},
                                                 {u"connect_port", 1}}),
                                         record({{u"id", 4},
                                                 {u"is_active", true},
                                                 {u"caption", u"海外线路"},
                                                 {u"desc", u"演示：域名无法解析"},
                                                 {u"level", 1},
                                                 {u"level_desc", u"普通"},
                                                 {u"accept_types", u"TCP"},
                                                 {u"domain", u"no-such-host.invalid"},
                                                 {u"connect_port", 7001}}),
                                         record({{u"id", 5},
                                                 {u"is_active", true},
                                                 {u"caption", u"备用线路"},
                                                 {u"desc", u"演示：端口无人监听"},
                                                 {u"level", 1},
                                                 {u"level_desc", u"普通"},
                                                 {u"accept_types", u"TCP"},
                                                 {u"domain", u"127.0.0.1"},
                                                 {u"connect_port", 1}})});
  // Map types and map records come from DemoMaps, and the records are given the files base.
  seed.set(u"game_map_types", DemoMaps::types());
  seed.set(u"game_maps", DemoMaps::records(files));
  // Every announcement links a page of this service's own site.
  seed.set(u"broadcasts", Array<Any>{record({{u"title", u"欢迎使用 Vantorel 参考服务"},
                                             {u"url", site + u"entry?target=home"},
                                             {u"color", u"#FFFFFF"}}),
                                     record({{u"title", u"第一次联机？点此查看帮助"},
                                             {u"url", site + u"entry?target=help"},
                                             {u"color", u"#7FDBFF"}}),
                                     record({{u"title", u"每日签到可领取金币，金币可兑换道具卡"},
                                             {u"url", site + u"entry?target=buy"},
                                             {u"color", u"#FFD700"}})});
  // The whole seed is turned into text before the write, so a failure leaves only the returned
  // message; the seed built here is dropped either way.
  if (!core::FileSystem::writeFile(path, core::Json::toText(seed, true).toUtf8())) {
    *error = u"cannot write the catalogue " + path;
    return false;
  }
  return true;
}

bool ApiCatalogue::writeDemoFiles(const String& root, String* error) {
  // The map files come first; when they fail, nothing below upgrade is created.
  if (!DemoMaps::writeFiles(root, error)) return false;
  const String upgrade = root + u"/upgrade";
  // An existing index.json counts as a finished upgrade tree. Neither the readme nor the index is
  // rewritten then, so files placed there by hand stay as they are.
  if (core::FileSystem::fileExists(upgrade + u"/index.json")) return true;
  if (!core::FileSystem::makeDirectories(upgrade) ||
      !core::FileSystem::writeFile(
          upgrade + u"/readme.txt",
          String(u"Vantorel 演示升级目录：客户端的自我升级检查与此处的文件比较。\n").toUtf8())) {
    *error = u"cannot write the demo files below " + upgrade;
    return false;
  }
  // The index is built only after the directory and the readme exist; its result and message
  // become this call's.
  return FileServer::makeIndex(upgrade, error);
}

}  // namespace server
}  // namespace gt
