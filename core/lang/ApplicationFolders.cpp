#include "core/lang/ApplicationFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/io/FileSystem.h"
#include "core/lang/Assert.h"
#include "core/lang/Environment.h"

namespace gt {
namespace core {

namespace {

const char16_t kFolderName[] = u"/Vantorel";
// Installed beside the programs by the package: this copy belongs to the system.
const char kInstalledMarker[] = "installed-copy";

// The home folder: $HOME, else the password database's entry of this user.
String homeDirectory(const ApplicationFolders::Lookup& environment) {
  String home = environment("HOME");
  if (home.isEmpty()) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof(buf), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
      home = String::fromUtf8(found->pw_dir);
  }
  home.trimEnd(u'/');
  return home;
}

// $name when it is an absolute path, else home + fallback.
String baseDirectory(const ApplicationFolders::Lookup& environment, const char* name,
                     const char16_t* fallback) {
  String dir = environment(name);
  if (dir.startsWith(u"/")) {
    dir.trimEnd(u'/');
    if (!dir.isEmpty()) return dir;
  }
  const String home = homeDirectory(environment);
  if (home.isEmpty()) return String();
  return home + fallback;
}

// $TMPDIR, else /tmp, without a trailing "/".
String tempDirectory(const ApplicationFolders::Lookup& environment) {
  String dir = environment("TMPDIR");
  dir.trimEnd(u'/');
  return dir.isEmpty() ? String(u"/tmp") : dir;
}

String systemLookup(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? String() : String::fromUtf8(value);
}

}  // namespace

ApplicationFolders ApplicationFolders::forThisProgram() {
  return forProgramDirectory(Environment::getProgramDirectory());
}

ApplicationFolders ApplicationFolders::forProgramDirectory(const String& program) {
  const std::string native = program.toStdString();
  struct stat st;
  // access() grants root everything; a folder without any write bit (a read-only tree, a
  // system folder made so) still counts as not the player's to write. The package installs a
  // marker beside the programs, so root starting the packaged client does not write into the
  // system's folder either.
  const std::string marker = native + "/" + kInstalledMarker;
  const bool writable = !program.isEmpty() && ::access(native.c_str(), W_OK | X_OK) == 0 &&
                        ::stat(native.c_str(), &st) == 0 &&
                        (::geteuid() != 0 || (st.st_mode & 0222) != 0) &&
                        ::access(marker.c_str(), F_OK) != 0;
  return resolve(program, writable, &systemLookup);
}

ApplicationFolders ApplicationFolders::resolve(const String& programDirectory,
                                               bool programDirectoryWritable,
                                               const Lookup& environment) {
  if (programDirectoryWritable) {
    ApplicationFolders folders = portable(programDirectory);
    folders.m_cacheDirectory = tempDirectory(environment) + kFolderName;
    return folders;
  }
  ApplicationFolders folders;
  folders.m_installed = true;
  folders.m_programDirectory = programDirectory;
  // Without a home folder there is nowhere of the player's to write: the temporary directory
  // keeps the session working (its files are lost at the next clean-up, nothing else).
  const String temp = tempDirectory(environment) + u"/Vantorel-" +
                      String::fromUtf8(std::to_string(::getuid()).c_str());
  const auto place = [&](const char* name, const char16_t* fallback) {
    const String base = baseDirectory(environment, name, fallback);
    return base.isEmpty() ? temp : base + kFolderName;
  };
  folders.m_applicationDirectory = place("XDG_DATA_HOME", u"/.local/share");
  folders.m_stateDirectory = place("XDG_STATE_HOME", u"/.local/state");
  folders.m_cacheDirectory = place("XDG_CACHE_HOME", u"/.cache");
  return folders;
}

ApplicationFolders ApplicationFolders::portable(const String& programDirectory) {
  ApplicationFolders folders;
  folders.m_programDirectory = programDirectory;
  folders.m_applicationDirectory = programDirectory;
  folders.m_stateDirectory = programDirectory;
  folders.m_cacheDirectory = Environment::getTempDirectory() + kFolderName;
  return folders;
}

void ApplicationFolders::useForCrashLog() const {
  if (!m_installed || m_stateDirectory.isEmpty()) return;
  FileSystem::makeDirectories(m_stateDirectory);
  Assert::setLogDirectory(m_stateDirectory.toStdString().c_str());
}

}  // namespace core
}  // namespace gt
