// Where the client writes: beside the program in a portable copy, in the player's XDG folders in
// an installed one, and the crash log following the state folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/Assert.h"

using gt::core::ApplicationFolders;
using gt::core::Assert;
using gt::core::String;

namespace {

// The cases depend only on this map, not on the real environment; names missing from the map give
// an empty String.
ApplicationFolders::Lookup lookupIn(std::map<std::string, std::string> values) {
  return [values](const char* name) {
    const auto it = values.find(name);
    return it == values.end() ? String() : String::fromUtf8(it->second);
  };
}

// Narrowing to std::string makes failure output readable.
std::string text(const String& value) {
  return value.toStdString();
}

// One resolve scenario: writable and environment are the inputs, and installed plus the three
// paths are the expected results.
struct Case {
  const char* what;
  bool writable;
  std::map<std::string, std::string> environment;
  bool installed;
  const char* application;
  const char* state;
  const char* cache;
};

// Every row uses the same program folder, which programDirectory must echo unchanged.
TEST(ApplicationFoldersTest, PortableBesideTheProgramInstalledInThePlayersFolders) {
  // A writable folder is portable and keeps application and state beside the program, with the
  // cache under TMPDIR and its trailing slash dropped. An installed copy appends the application
  // name to each XDG variable, or without them uses .local/share, .local/state and .cache under
  // HOME. Relative values and the bare root count as unset.
  const Case cases[] = {
      {"portable copy keeps everything beside the program",
       true,
       {{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/x/data"}, {"TMPDIR", "/var/tmp/"}},
       false,
       "/opt/vantorel",
       "/opt/vantorel",
       "/var/tmp/Vantorel"},
      {"installed copy with the XDG variables set",
       false,
       {{"HOME", "/home/p"},
        {"XDG_DATA_HOME", "/x/data"},
        {"XDG_STATE_HOME", "/x/state/"},
        {"XDG_CACHE_HOME", "/x/cache"}},
       true,
       "/x/data/Vantorel",
       "/x/state/Vantorel",
       "/x/cache/Vantorel"},
      {"installed copy falls back below the home folder",
       false,
       {{"HOME", "/home/p/"}},
       true,
       "/home/p/.local/share/Vantorel",
       "/home/p/.local/state/Vantorel",
       "/home/p/.cache/Vantorel"},
      {"relative and root values are ignored",
       false,
       {{"HOME", "/home/p"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "./state"},
        {"XDG_CACHE_HOME", "/"}},
       true,
       "/home/p/.local/share/Vantorel",
       "/home/p/.local/state/Vantorel",
       "/home/p/.cache/Vantorel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ApplicationFolders folders =
        ApplicationFolders::resolve(u"/opt/vantorel", c.writable, lookupIn(c.environment));
    EXPECT_EQ(folders.isInstalled(), c.installed);
    EXPECT_EQ(text(folders.programDirectory()), "/opt/vantorel");
    EXPECT_EQ(text(folders.applicationDirectory()), c.application);
    EXPECT_EQ(text(folders.stateDirectory()), c.state);
    EXPECT_EQ(text(folders.cacheDirectory()), c.cache);
  }
}

TEST(ApplicationFoldersTest, ThisProgramIsPortableInItsWritableBuildFolder) {
  // The test binary lies in the build tree, which the build wrote.
  const ApplicationFolders folders = ApplicationFolders::forThisProgram();
  EXPECT_FALSE(folders.isInstalled());
  EXPECT_FALSE(folders.programDirectory().isEmpty());
  // In a portable copy the application folder is the program folder itself.
  EXPECT_EQ(folders.applicationDirectory(), folders.programDirectory());
}

// The same folder is portable while writable and installed once chmod 0555 removes its write bits,
// with its application folder then elsewhere.
TEST(ApplicationFoldersTest, AFolderWithoutWriteBitsIsAnInstalledCopyEvenForRoot) {
  char pattern[] = "/tmp/vantorel-program-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  EXPECT_FALSE(ApplicationFolders::forProgramDirectory(String::fromUtf8(pattern)).isInstalled());
  ASSERT_EQ(::chmod(pattern, 0555), 0);
  const ApplicationFolders folders =
      ApplicationFolders::forProgramDirectory(String::fromUtf8(pattern));
  EXPECT_TRUE(folders.isInstalled());
  EXPECT_EQ(text(folders.programDirectory()), pattern);
  EXPECT_NE(text(folders.applicationDirectory()), pattern);
  ::rmdir(pattern);
}

// An empty file named installed-copy is enough to make a writable folder an installed copy.
TEST(ApplicationFoldersTest, ThePackagesMarkerMakesAWritableFolderAnInstalledCopy) {
  char pattern[] = "/tmp/vantorel-program-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string marker = std::string(pattern) + "/installed-copy";
  FILE* file = std::fopen(marker.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_TRUE(ApplicationFolders::forProgramDirectory(String::fromUtf8(pattern)).isInstalled());
  ::unlink(marker.c_str());
  ::rmdir(pattern);
}

// useForCrashLog points Assert's log into the state folder of an installed copy. The test writes
// through it, resets with a null directory, and then checks that a portable copy does not redirect
// the log.
TEST(ApplicationFoldersTest, InstalledCopyWritesItsCrashLogIntoTheStateFolder) {
  char pattern[] = "/tmp/vantorel-folders-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const ApplicationFolders folders = ApplicationFolders::resolve(
      u"/usr/lib/vantorel", false, lookupIn({{"XDG_STATE_HOME", root + "/state"}}));
  folders.useForCrashLog();

  char path[4096];
  ASSERT_TRUE(Assert::logPath(path, sizeof(path)));
  EXPECT_EQ(std::string(path), root + "/state/Vantorel/assert.log");
  // writeLog is called directly, so a record is written without ending the process.
  Assert::writeLog("probe", "lang/Probe", 7);
  // Resetting before any check can fail keeps later tests writing to the default log.
  Assert::setLogDirectory(nullptr);

  std::ifstream in(root + "/state/Vantorel/assert.log", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // Only the report line is matched, because the rest of the record carries a time stamp.
  EXPECT_NE(content.str().find("- Report: probe"), std::string::npos);
  // Back to the program's own folder.
  ASSERT_TRUE(Assert::logPath(path, sizeof(path)));
  EXPECT_NE(std::string(path), root + "/state/Vantorel/assert.log");

  // A portable copy leaves the log where it was.
  ApplicationFolders::portable(String::fromUtf8(root)).useForCrashLog();
  ASSERT_TRUE(Assert::logPath(path, sizeof(path)));
  // rfind(root, 0) is a prefix test: npos means the log path does not start with the temporary
  // root.
  EXPECT_EQ(std::string(path).rfind(root, 0), std::string::npos);

  // This cleanup runs only when every ASSERT above passed, since a failed ASSERT returns early.
  std::remove((root + "/state/Vantorel/assert.log").c_str());
  ::rmdir((root + "/state/Vantorel").c_str());
  ::rmdir((root + "/state").c_str());
  ::rmdir(root.c_str());
}

}  // namespace
