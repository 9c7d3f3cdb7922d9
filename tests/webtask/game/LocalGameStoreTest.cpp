// Local game versions and maps on disk with real ZIP archives: listing, install, uninstall,
// remove, awkward names and refused names.
#include <gtest/gtest.h>

#include <set>

#include "tests/webtask/game/GameTestFiles.h"
#include "webtask/game/GameFileName.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gametest::makeZip;
using gametest::readFile;
using gametest::ScratchDir;
using gametest::writeFile;
using gametest::fs::exists;
using gametest::fs::is_directory;
using gt::core::Array;
using gt::core::String;
using webtask::GameFileName;
using webtask::LocalGameArchive;
using webtask::LocalGameMap;
using webtask::LocalGameVersion;

namespace {

String u8(const std::string& text) {
  return String::fromUtf8(text);
}

TEST(GameFileNameTest, RefusesNamesThatLeaveTheirFolder) {
  // Built as an array of three units so the String keeps the NUL in the middle.
  const char16_t zeroInside[] = {u'a', 0, u'b'};
  const struct {
    String name;
    bool safe;
  } cases[] = {
      {u"1.7.10-Forge", true},
      {u"我的 世界", true},
      {u"a..b", true},
      {u"..hidden", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"../x", false},
      {u"a/b", false},
      {u"/etc", false},
      {u"a\\b", false},
      {u"..\\..\\x", false},
      {u"a\"b", false},
      {String(zeroInside, 3), false},
  };
  // Dots inside a name or leading a longer name are fine; an empty name, "." or "..", any slash or
  // backslash, a double quote, or a NUL makes a name unsafe.
  for (const auto& c : cases) EXPECT_EQ(GameFileName::isSafe(c.name), c.safe) << c.name;
}

TEST(LocalGameRecordTest, DerivesNameAndFolderFromTheArchivePath) {
  LocalGameVersion version(u"/G/.minecraft/versions/1.7.10-Forge.zip");
  EXPECT_EQ(version.archivePath(), u"/G/.minecraft/versions/1.7.10-Forge.zip");
  EXPECT_EQ(version.name(), u"1.7.10-Forge");
  EXPECT_EQ(version.folder(), u"/G/.minecraft/versions/1.7.10-Forge");
  // The release is the part before the dash; a name without a dash, like Vanilla, is its own
  // release.
  EXPECT_EQ(version.release(), u"1.7.10");
  EXPECT_EQ(version.savesFolder(), u"/G/.minecraft/versions/1.7.10-Forge/saves");
  EXPECT_TRUE(version.isValid());

  LocalGameMap map(u"/G/saves/Sky.Block v2.zip");
  // Only the final .zip is stripped, so dots and spaces inside the name survive.
  EXPECT_EQ(map.name(), u"Sky.Block v2");
  EXPECT_EQ(map.folder(), u"/G/saves/Sky.Block v2");

  EXPECT_EQ(LocalGameVersion(u"/G/versions/Vanilla.zip").release(), u"Vanilla");
  EXPECT_EQ(LocalGameVersion::nameFor(u"1.7.10", u"Forge"), u"1.7.10-Forge");
  EXPECT_EQ(LocalGameArchive::archivePathFor(u"/G/saves", u"Sky"), u"/G/saves/Sky.zip");
  // A default record has no archive path; it is invalid, and install on it fails.
  EXPECT_FALSE(LocalGameMap().isValid());
  EXPECT_FALSE(LocalGameMap().install());
}

class LocalGameStoreTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string versions = dir / ".minecraft/versions";
  String versionsFolder = u8(versions);
};

TEST_F(LocalGameStoreTest, ListsZipArchivesOnly) {
  ASSERT_TRUE(makeZip(versions + "/1.7.10-Forge.zip", {{"launcher.template", "x"}}));
  // The extension check ignores case, so Old.ZIP counts; the text file, the directory named
  // folder.zip and ..zip are all left out.
  ASSERT_TRUE(makeZip(versions + "/Old.ZIP", {{"launcher.template", "x"}}));
  writeFile(versions + "/notes.txt", "not a version");
  writeFile(versions + "/..zip", "a name that would be the versions folder itself");
  gametest::fs::create_directories(versions + "/folder.zip");

  Array<LocalGameVersion> list;
  LocalGameVersion::list(versionsFolder, &list);
  std::set<std::string> names;
  for (const LocalGameVersion& v : list) names.insert(v.name().toStdString());
  EXPECT_EQ(names, (std::set<std::string>{"1.7.10-Forge", "Old"}));
  for (const LocalGameVersion& v : list) {
    EXPECT_EQ(v.folder(), versionsFolder + u"/" + v.name()) << v.name();
  }

  Array<LocalGameVersion> none;
  // A versions folder that does not exist gives an empty list rather than an error.
  LocalGameVersion::list(u8(dir / "missing"), &none);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(LocalGameStoreTest, FindFillsTheRecordOnlyWhenTheArchiveExists) {
  ASSERT_TRUE(makeZip(versions + "/1.7.10-Forge.zip", {{"launcher.template", "x"}}));
  LocalGameVersion found;
  ASSERT_TRUE(LocalGameVersion::find(versionsFolder, u"1.7.10-Forge", &found));
  EXPECT_EQ(found.archivePath(), versionsFolder + u"/1.7.10-Forge.zip");
  EXPECT_TRUE(LocalGameArchive::isDownloaded(versionsFolder, u"1.7.10-Forge"));

  LocalGameVersion kept(u"/kept/A.zip");
  // When find fails, the record passed in keeps its earlier contents.
  EXPECT_FALSE(LocalGameVersion::find(versionsFolder, u"1.6.4", &kept));
  EXPECT_EQ(kept.archivePath(), u"/kept/A.zip");
  EXPECT_FALSE(LocalGameArchive::isDownloaded(versionsFolder, u"1.6.4"));
}

TEST_F(LocalGameStoreTest, MapLifecycleFromDownloadedToAbsent) {
  // Run once with a plain name and once with non-ASCII letters and a space, so paths and unpacking
  // are checked with both.
  for (std::string name : {"Sky Block", "我的 世界"}) {
    SCOPED_TRACE(name);
    std::string saves = versions + "/1.7.10-Forge/saves";
    std::string world = saves + "/" + name;
    ASSERT_TRUE(makeZip(world + ".zip", {{"level.dat", "world-" + name}, {"region/r.0.0", "r"}}));

    LocalGameMap map;
    ASSERT_TRUE(LocalGameMap::find(u8(saves), u8(name), &map));
    // A downloaded map starts uninstalled: the archive exists but the world folder does not.
    EXPECT_FALSE(map.isInstalled());
    // Install unpacks into a folder named after the map beside the archive; the nested region file
    // shows that subfolders are kept.
    ASSERT_TRUE(map.install());
    EXPECT_TRUE(map.isInstalled());
    EXPECT_EQ(readFile(world + "/level.dat"), "world-" + name);
    EXPECT_TRUE(exists(world + "/region/r.0.0"));

    // A second install must not overwrite the player's world.
    writeFile(world + "/level.dat", "played");
    EXPECT_FALSE(map.install());
    EXPECT_EQ(readFile(world + "/level.dat"), "played");

    // Reset: uninstall, then install restores the archive's state.
    ASSERT_TRUE(map.uninstall());
    EXPECT_FALSE(exists(world));
    EXPECT_TRUE(exists(world + ".zip"));
    // A second uninstall reports false because no folder is left to delete.
    EXPECT_FALSE(map.uninstall());
    ASSERT_TRUE(map.install());
    EXPECT_EQ(readFile(world + "/level.dat"), "world-" + name);

    // Remove deletes both the unpacked folder and the archive, after which the map no longer
    // counts as downloaded.
    ASSERT_TRUE(map.remove());
    EXPECT_FALSE(exists(world));
    EXPECT_FALSE(exists(world + ".zip"));
    EXPECT_FALSE(LocalGameArchive::isDownloaded(u8(saves), u8(name)));
  }
}

TEST_F(LocalGameStoreTest, RemoveWithoutFolderDeletesTheArchiveOnly) {
  std::string saves = versions + "/1.7.10-Forge/saves";
  ASSERT_TRUE(makeZip(saves + "/Sky.zip", {{"level.dat", "w"}}));
  writeFile(saves + "/Other/level.dat", "another world");
  LocalGameMap map;
  ASSERT_TRUE(LocalGameMap::find(u8(saves), u"Sky", &map));
  // With no unpacked folder, remove still succeeds by deleting the archive, and the sibling world
  // folder stays intact.
  EXPECT_TRUE(map.remove());
  EXPECT_FALSE(exists(saves + "/Sky.zip"));
  EXPECT_EQ(readFile(saves + "/Other/level.dat"), "another world");
}

TEST_F(LocalGameStoreTest, BrokenArchiveDoesNotInstall) {
  writeFile(versions + "/Broken.zip", "this is not a zip archive");
  LocalGameVersion version;
  // Find only checks that the file exists, so a broken archive is found; install then fails and no
  // installed folder appears.
  ASSERT_TRUE(LocalGameVersion::find(versionsFolder, u"Broken", &version));
  EXPECT_FALSE(version.install());
  EXPECT_FALSE(version.isInstalled());
}

TEST_F(LocalGameStoreTest, RefusedNamesTouchNothing) {
  // Archives that exist, reached through names that would leave the folder.
  ASSERT_TRUE(makeZip(dir / ".minecraft/escape.zip", {{"a", "b"}}));
  writeFile(versions + "/keep.txt", "kept");
  // Each name would lead outside the versions folder or to the folder itself: archivePathFor gives
  // an empty path, and find neither succeeds nor changes the record.
  for (String name : {String(u"../escape"), String(u""), String(u"/etc/passwd"),
                      String(u"..\\escape"), String(u"..")}) {
    LocalGameVersion record(u"/untouched.zip");
    EXPECT_TRUE(LocalGameArchive::archivePathFor(versionsFolder, name).isEmpty()) << name;
    EXPECT_FALSE(LocalGameArchive::isDownloaded(versionsFolder, name)) << name;
    EXPECT_FALSE(LocalGameVersion::find(versionsFolder, name, &record)) << name;
    EXPECT_EQ(record.archivePath(), u"/untouched.zip");
  }

  // A record whose install folder would be the versions folder itself ("..zip" gives ".").
  writeFile(versions + "/..zip", "x");
  LocalGameVersion self(versionsFolder + u"/..zip");
  // The invalid record refuses every destructive step: uninstall and remove return false, and both
  // keep.txt and ..zip survive.
  EXPECT_FALSE(self.isValid());
  EXPECT_FALSE(self.isInstalled());
  EXPECT_FALSE(self.uninstall());
  EXPECT_FALSE(self.remove());
  EXPECT_EQ(readFile(versions + "/keep.txt"), "kept");
  EXPECT_TRUE(exists(versions + "/..zip"));
}

}  // namespace
