// The demo game version's files as the reference service writes them: the archive unpacks (with
// the client's unpacker command, unzip -o ARCHIVE -d FOLDER) into the launch template and an
// executable program; the upgrade tree holds the same files and a list that matches them; a
// rebuilt program replaces all three, so that the archive and the tree never disagree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/io/FileSystem.h"
#include "core/lang/Any.h"
#include "core/lang/Json.h"
#include "server/demo/DemoGameVersion.h"
#include "util/Md5.h"

namespace gt {
namespace server {
namespace {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class DemoGameVersionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-demo-files-XXXXXX";
    m_dir = mkdtemp(pattern);
    m_program = m_dir + "/vantorel-demo-game";
    m_root = m_dir + "/files";
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  void writeProgram(const std::string& bytes) {
    std::ofstream(m_program, std::ios::binary) << bytes;
  }
  bool writeFiles(String* error) {
    return DemoGameVersion::writeFiles(String::fromUtf8(m_root), String::fromUtf8(m_program),
                                       error);
  }
  // Unpacks the archive as the client does into a fresh folder of an existing versions folder;
  // the folder's path.
  std::string unpack(const std::string& name) {
    EXPECT_TRUE(core::FileSystem::makeDirectories(String::fromUtf8(m_dir + "/" + name)));
    const std::string folder = m_dir + "/" + name + "/1.7.10-Demo";
    const std::string line =
        "unzip -o '" + m_root + "/versions/1.7.10-Demo.zip' -d '" + folder + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0);
    return folder;
  }
  // Every entry of the tree's index.json matches the file of folder, and nothing else is there
  // (but the list itself).
  void expectListMatches(const std::string& folder) {
    Array<Any> list;
    ASSERT_TRUE(core::Json::parse(
        String::fromUtf8(readBytes(m_root + "/versions/1.7.10-Demo/index.json")), &list));
    int files = 0;
    for (const String& file : core::FileSystem::listFiles(String::fromUtf8(folder), true))
      files += file == u"index.json" ? 0 : 1;
    EXPECT_EQ(list.count(), files);
    for (const Any& item : list) {
      const Dictionary<Any>& entry = item.as<Dictionary<Any>>();
      const String path = String::fromUtf8(folder) + u"/" + entry.get(u"path").toString();
      EXPECT_EQ(entry.get(u"hash").toString().toStdString(), util::Md5::ofFile(path).toStdString())
          << path.toStdString();
      EXPECT_EQ(entry.get(u"length").toLongLong(), core::FileSystem::fileSize(path));
    }
  }

  std::string m_dir;
  std::string m_program;
  std::string m_root;
};

TEST_F(DemoGameVersionFiles, ArchiveAndTreeFollowTheProgram) {
  writeProgram("first build");
  String error;
  ASSERT_TRUE(writeFiles(&error)) << error.toStdString();
  std::string folder = unpack("a");
  EXPECT_EQ(readBytes(folder + "/launcher.template"), "./vantorel-demo-game --nick %NICK%\n");
  EXPECT_EQ(readBytes(folder + "/vantorel-demo-game"), "first build");
  struct stat program {};
  ASSERT_EQ(stat((folder + "/vantorel-demo-game").c_str(), &program), 0);
  EXPECT_EQ(program.st_mode & 0777, 0755u);
  expectListMatches(folder);
  expectListMatches(m_root + "/versions/1.7.10-Demo");

  // A rebuilt program: archive, tree and list all move on together.
  writeProgram("second, longer build");
  ASSERT_TRUE(writeFiles(&error)) << error.toStdString();
  folder = unpack("b");
  EXPECT_EQ(readBytes(folder + "/vantorel-demo-game"), "second, longer build");
  expectListMatches(folder);
  expectListMatches(m_root + "/versions/1.7.10-Demo");

  // A damaged tree file is put back, and the list with it.
  std::ofstream(m_root + "/versions/1.7.10-Demo/launcher.template") << "rm -rf /";
  std::remove((m_root + "/versions/1.7.10-Demo/index.json").c_str());
  ASSERT_TRUE(writeFiles(&error)) << error.toStdString();
  expectListMatches(m_root + "/versions/1.7.10-Demo");
  EXPECT_EQ(readBytes(m_root + "/versions/1.7.10-Demo/launcher.template"),
            "./vantorel-demo-game --nick %NICK%\n");
}

TEST_F(DemoGameVersionFiles, MissingOrEmptyProgramWritesNothing) {
  String error;
  EXPECT_FALSE(writeFiles(&error));
  EXPECT_FALSE(error.isEmpty());
  writeProgram("");
  EXPECT_FALSE(writeFiles(&error));
  EXPECT_FALSE(
      core::FileSystem::fileExists(String::fromUtf8(m_root + "/versions/1.7.10-Demo.zip")));
  EXPECT_TRUE(DemoGameVersion::findProgram(String::fromUtf8(m_dir + "/nothing")).isEmpty());
  writeProgram("x");
  EXPECT_EQ(DemoGameVersion::findProgram(String::fromUtf8(m_program)).toStdString(), m_program);
}

TEST(DemoGameVersionRecord, OfferedByTheDemoCatalogueOnly) {
  const Dictionary<Any> record = DemoGameVersion::record(u"http://h:8080/");
  EXPECT_EQ(record.get(u"download_url").toString().toStdString(),
            "http://h:8080/versions/1.7.10-Demo.zip");
  EXPECT_EQ(record.get(u"upgrade_url").toString().toStdString(),
            "http://h:8080/versions/1.7.10-Demo/");
  EXPECT_TRUE(DemoGameVersion::isOffered(Array<Any>{Any(record)}));
  Dictionary<Any> other = record;
  other.set(u"download_url", Any(String(u"http://h:8080/versions/1.7.10-Demo.zip.old")));
  EXPECT_FALSE(DemoGameVersion::isOffered(Array<Any>{Any(other)}));
  EXPECT_FALSE(DemoGameVersion::isOffered(Array<Any>{}));
}

}  // namespace
}  // namespace server
}  // namespace gt
