#include "webtask/api/Client.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/io/FileSystem.h"
#include "core/lang/Binary.h"
#include "core/lang/Environment.h"

namespace webtask {

using gt::core::Binary;
using gt::core::Environment;
using gt::core::FileSystem;
using gt::core::String;
using gt::net::URL;

const char16_t* const Client::CONFIG_FILE = u"properties.cfg";
const char16_t* const Client::KEY_SERVER_API = u"server.api";
const char16_t* const Client::KEY_SERVER_SITE = u"server.site";
const char16_t* const Client::KEY_SERVER_DOWNLOAD = u"server.download";
const char16_t* const Client::DEFAULT_SERVER_API = u"http://127.0.0.1:8000/user_api/";
const char16_t* const Client::DEFAULT_SERVER_SITE = u"http://127.0.0.1:8000/";
const char16_t* const Client::DEFAULT_SERVER_DOWNLOAD = u"http://127.0.0.1:8080/";
const char16_t* const Client::KEY_JAVAW_PARAMS = u"javaw.params";
const char16_t* const Client::DEFAULT_JAVAW_PARAMS =
    u"-Xmx1024M -XX:+UseConcMarkSweepGC -XX:+CMSIncrementalMode -XX:-UseAdaptiveSizePolicy "
    u"-Xincgc";
const char16_t* const Client::UPGRADER_FILE = u"Upgrader";
const char16_t* const Client::UPGRADER_STAGED_FILE = u"Upgrader.ex_";

namespace {

// The game lives beside the program; its crash leftovers pile up below this folder.
const char16_t* const VERSIONS_DIRECTORY = u"/.minecraft/versions";

String settingOr(const gt::util::Properties& properties, const char16_t* key,
                 const char16_t* fallback) {
  String value = properties.get(String(key));
  return value.isEmpty() ? String(fallback) : value;
}

// A staged helper may arrive without execute permission; whoever may read it may run it.
void makeExecutable(const String& path) {
  const std::string native = path.toStdString();
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return;
  mode_t mode = st.st_mode & 07777;
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  ::chmod(native.c_str(), mode);
}

}  // namespace

String Client::defaultDataDirectory() {
  return Environment::getCommonAppDataDirectory() + u"/Vantorel";
}

Client::Client() : Client(defaultDataDirectory(), gt::core::ApplicationFolders::forThisProgram()) {}

Client::Client(const String& dataDirectory, const String& applicationDirectory)
    : Client(dataDirectory, gt::core::ApplicationFolders::portable(applicationDirectory)) {}

Client::Client(const String& dataDirectory, const gt::core::ApplicationFolders& folders)
    : m_dataDirectory(dataDirectory),
      m_folders(folders),
      m_properties(dataDirectory + u"/" + CONFIG_FILE),
      m_apiClient(URL(settingOr(m_properties, KEY_SERVER_API, DEFAULT_SERVER_API))) {
  // Settings written below (and by every form later) need the folder; main usually made it.
  FileSystem::makeDirectories(m_dataDirectory);
  _installStagedUpgrader();
  if (m_properties.get(String(KEY_JAVAW_PARAMS)).isEmpty())
    m_properties.set(String(KEY_JAVAW_PARAMS), String(DEFAULT_JAVAW_PARAMS));
  m_apiClient.abortCheck = [this](bool& abort) {
    if (abortCheck) abortCheck(abort);
  };
}

Client::~Client() {
  _sweepCrashLeftovers();
}

URL Client::apiAddress() const {
  return URL(settingOr(m_properties, KEY_SERVER_API, DEFAULT_SERVER_API));
}

URL Client::siteAddress() const {
  return URL(settingOr(m_properties, KEY_SERVER_SITE, DEFAULT_SERVER_SITE));
}

URL Client::downloadAddress() const {
  return URL(settingOr(m_properties, KEY_SERVER_DOWNLOAD, DEFAULT_SERVER_DOWNLOAD));
}

bool Client::login(const String& name, const String& pwd, String* url) {
  if (!m_apiClient.sessionId().isEmpty()) m_apiClient.logout();
  return m_apiClient.login(name, pwd, &m_newestVersion, url);
}

void Client::logout() {
  m_apiClient.logout();
}

void Client::_installStagedUpgrader() {
  // Without a known program folder the paths below would point at the file-system root; an
  // installed copy is upgraded by the package manager alone.
  const String& programDirectory = m_folders.programDirectory();
  if (programDirectory.isEmpty() || m_folders.isInstalled()) return;
  const String staged = programDirectory + u"/" + UPGRADER_STAGED_FILE;
  const String target = programDirectory + u"/" + UPGRADER_FILE;
  const Binary next = FileSystem::readFile(staged);
  // A missing or empty staged copy is no helper at all; installing it would destroy the one
  // that works.
  if (next.isEmpty() || next == FileSystem::readFile(target)) return;
  // Copied beside the helper and renamed over it, so a failed copy leaves the old one whole.
  const String temporary = target + u".new";
  if (!FileSystem::copyFile(staged, temporary)) {
    FileSystem::deleteFile(temporary);
    return;
  }
  makeExecutable(temporary);
  if (std::rename(temporary.toStdString().c_str(), target.toStdString().c_str()) != 0)
    FileSystem::deleteFile(temporary);
}

bool Client::isCrashLeftover(const String& fileName) {
  const String name = fileName.toLower();
  const int dot = name.lastIndexOf(u'.');
  if (dot >= 0) {
    const String extension = name.mid(dot + 1, name.length() - dot - 1);
    if (extension == u"log" || extension == u"mdmp") return true;
  }
  return name.endsWith(String(u".log.gz"));
}

void Client::_sweepCrashLeftovers() {
  const String& applicationDirectory = m_folders.applicationDirectory();
  if (applicationDirectory.isEmpty()) return;
  const String versions = applicationDirectory + VERSIONS_DIRECTORY;
  for (const String& relative : FileSystem::listFiles(versions, true)) {
    if (isCrashLeftover(relative.afterLast(u'/')))
      FileSystem::deleteFile(versions + u"/" + relative);
  }
}

}  // namespace webtask
