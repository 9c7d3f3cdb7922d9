// The archive unpacker against crafted ZIP archives: entries that try to leave the folder, links,
// bombs, too many entries, damaged archives, and a folder that already holds links. Every refusal
// must leave nothing outside the folder and nothing new behind.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/webtask/game/GameTestFiles.h"
#include "util/Properties.h"
#include "webtask/game/ArchiveEntryPath.h"
#include "webtask/game/ArchiveUnpacker.h"

using gametest::readFile;
using gametest::ScratchDir;
using gametest::shellQuote;
using gametest::writeFile;
using gametest::fs::exists;
using gt::core::String;
using webtask::ArchiveEntryPath;
using webtask::ArchiveUnpacker;

namespace {

namespace fs = gametest::fs;

// One entry of a crafted archive: a file, an executable file, a folder or a symbolic link
// (whose content is the link's target).
struct Entry {
  char kind;  // 'f', 'x', 'd', 'l'
  std::string name;
  std::string data;
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Writes the entries as given (no name is cleaned up) with Python's zipfile module.
bool craftZip(const std::string& path, const std::vector<Entry>& entries) {
  std::string script =
      "import sys, zipfile\n"
      "modes = {'f': 0o100644, 'x': 0o100755, 'd': 0o40755, 'l': 0o120777}\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "def add(kind, name, data):\n"
      "    i = zipfile.ZipInfo(bytes.fromhex(name).decode())\n"
      "    i.create_system = 3\n"
      "    i.compress_type = zipfile.ZIP_DEFLATED\n"
      "    i.external_attr = (modes[kind] << 16) | (0x10 if kind == 'd' else 0)\n"
      "    z.writestr(i, bytes.fromhex(data))\n";
  for (const Entry& e : entries) {
    script +=
        "add('" + std::string(1, e.kind) + "', '" + hex(e.name) + "', '" + hex(e.data) + "')\n";
  }
  script += "z.close()\n";
  const std::string scriptFile = path + ".py";
  writeFile(scriptFile, script);
  const std::string command = "python3 " + shellQuote(scriptFile) + " " + shellQuote(path);
  const bool ok = std::system(command.c_str()) == 0 && fs::is_regular_file(path);
  fs::remove(scriptFile);
  return ok;
}

// Every path below root, relative, folders marked with a trailing "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

String u8(const std::string& text) {
  return String::fromUtf8(text);
}

TEST(ArchiveEntryPathTest, NamesBecomeRelativePathsOrAreRefused) {
  const struct {
    std::string name;
    std::string path;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"dir/sub/", "dir/sub"},
      {"./a//b/./c", "a/b/c"},
      {"win\\dir\\file.txt", "win/dir/file.txt"},
      {"中文 名/地图.dat", "中文 名/地图.dat"},
      {"..a/b..", "..a/b.."},
      {"", ""},
      {"./", ""},
      {"..", ""},
      {"../x", ""},
      {"a/../../x", ""},
      {"a\\..\\..\\x", ""},
      {"/etc/passwd", ""},
      {"\\\\server\\share", ""},
      {"line\nbreak", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveEntryPath::normalize(c.name), c.path) << c.name;
}

TEST(ArchiveUnpackerLimitsTest, SettingsChangeTheLimitsOnlyWithPositiveNumbers) {
  ScratchDir dir;
  const struct {
    const char* mb;
    const char* entries;
    long long maxBytes;
    int maxEntries;
  } cases[] = {
      {"", "", ArchiveUnpacker::DEFAULT_MAX_BYTES, ArchiveUnpacker::DEFAULT_MAX_ENTRIES},
      {"1", "5", 1 << 20, 5},
      {"8192", "2000000", 8192LL << 20, 2000000},
      {"0", "-1", ArchiveUnpacker::DEFAULT_MAX_BYTES, ArchiveUnpacker::DEFAULT_MAX_ENTRIES},
      {"1e3", "12x", ArchiveUnpacker::DEFAULT_MAX_BYTES, ArchiveUnpacker::DEFAULT_MAX_ENTRIES},
      {"99999999999999999999", "3000000000", ArchiveUnpacker::DEFAULT_MAX_BYTES,
       ArchiveUnpacker::DEFAULT_MAX_ENTRIES},
  };
  for (const auto& c : cases) {
    writeFile(dir / "properties.cfg", std::string("unpack.max_mb{") + c.mb +
                                          "}\r\nunpack.max_entries{" + c.entries + "}\r\n");
    const gt::util::Properties settings(u8(dir / "properties.cfg"));
    const ArchiveUnpacker::Limits limits = ArchiveUnpacker::limitsFrom(settings);
    EXPECT_EQ(limits.maxBytes, c.maxBytes) << c.mb;
    EXPECT_EQ(limits.maxEntries, c.maxEntries) << c.entries;
  }
}

class ArchiveUnpackerTest : public ::testing::Test {
 protected:
  ArchiveUnpackerTest() {
    writeFile(m_dir / "outside/keep.txt", "outside");
    fs::create_directories(m_dir / "parent");
  }
  std::string outside() const { return m_dir / "outside"; }
  std::string target() const { return m_dir / "parent/target"; }

  ScratchDir m_dir;
};

TEST_F(ArchiveUnpackerTest, UnpacksFoldersFilesAndModes) {
  const std::string zip = m_dir / "good.zip";
  ASSERT_TRUE(craftZip(zip, {{'d', "lib/", ""},
                             {'f', "lib/a.jar", std::string(100000, 'j')},
                             {'x', "bin/run", "#!/bin/sh\n"},
                             {'f', "./版本 说明.txt", "说明"},
                             {'f', "win\\style.txt", "w"}}));
  String error;
  ASSERT_TRUE(ArchiveUnpacker::unpack(u8(zip), u8(target()), ArchiveUnpacker::Limits(), &error))
      << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(tree(target()), (std::set<std::string>{"lib/", "lib/a.jar", "bin/", "bin/run",
                                                   "版本 说明.txt", "win/", "win/style.txt"}));
  EXPECT_EQ(readFile(target() + "/lib/a.jar"), std::string(100000, 'j'));
  EXPECT_EQ(readFile(target() + "/版本 说明.txt"), "说明");
  struct stat st {};
  ASSERT_EQ(stat((target() + "/bin/run").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Nothing but the target is left beside it (no staging folder).
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(m_dir / "parent"))
    beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, std::set<std::string>{"target"});
}

// Each archive is refused whole: the target folder is never created, nothing lands outside it and
// no staging folder is left behind.
TEST_F(ArchiveUnpackerTest, RefusesHostileAndDamagedArchivesAndLeavesNothing) {
  // Bytes that do not compress, so that a cut or a flipped byte lands inside the entry's data.
  std::mt19937 generator(20);
  std::string random;
  for (int i = 0; i < 20000; ++i) random += static_cast<char>(generator());
  ArchiveUnpacker::Limits small;
  small.maxBytes = 65536;
  small.maxEntries = 10;
  std::vector<Entry> many;
  for (int i = 0; i < 11; ++i) many.push_back({'f', "f" + std::to_string(i), "x"});

  const struct {
    const char* name;
    std::vector<Entry> entries;
    // Applied to the finished archive's bytes (a truncation or a flipped byte).
    int cutTo;
    int flipAt;
  } cases[] = {
      {"dot-dot", {{'f', "ok.txt", "x"}, {'f', "../outside/pwn.txt", "pwn"}}, 0, 0},
      {"dot-dot inside", {{'f', "a/../../../outside/pwn.txt", "pwn"}}, 0, 0},
      {"absolute", {{'f', m_dir / "outside/abs.txt", "pwn"}}, 0, 0},
      {"backslash dot-dot", {{'f', "..\\..\\outside\\pwn.txt", "pwn"}}, 0, 0},
      {"symlink out", {{'l', "lnk", outside()}}, 0, 0},
      {"symlink relative", {{'l', "lnk", "../../outside"}}, 0, 0},
      {"symlink then file through it",
       {{'l', "lnk", outside()}, {'f', "lnk/pwn.txt", "pwn"}},
       0,
       0},
      {"bomb", {{'f', "zeros", std::string(1 << 20, '\0')}}, 0, 0},
      {"bomb in pieces",
       {{'f', "z1", std::string(40000, '\0')}, {'f', "z2", std::string(40000, '\0')}},
       0,
       0},
      {"too many entries", many, 0, 0},
      {"truncated", {{'f', "a.txt", random}}, 9000, 0},
      {"corrupt", {{'f', "a.txt", random}}, 0, 9000},
      {"empty", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = m_dir / "crafted.zip";
    fs::remove(zip);
    ASSERT_TRUE(craftZip(zip, c.entries));
    if (c.cutTo > 0) fs::resize_file(zip, c.cutTo);
    if (c.flipAt > 0) {
      std::string bytes = readFile(zip);
      bytes[c.flipAt] = static_cast<char>(bytes[c.flipAt] ^ 0x5A);
      writeFile(zip, bytes);
    }
    String error;
    EXPECT_FALSE(ArchiveUnpacker::unpack(u8(zip), u8(target()), small, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(exists(fs::symlink_status(target())));
    EXPECT_EQ(tree(m_dir / "parent"), std::set<std::string>());
    EXPECT_EQ(tree(outside()), std::set<std::string>{"keep.txt"});
    EXPECT_FALSE(exists(m_dir / "abs.txt"));
  }
  // Not an archive at all, and no archive.
  writeFile(m_dir / "text.zip", "<html>not found</html>");
  EXPECT_FALSE(ArchiveUnpacker::unpack(u8(m_dir / "text.zip"), u8(target())));
  EXPECT_FALSE(ArchiveUnpacker::unpack(u8(m_dir / "missing.zip"), u8(target())));
  EXPECT_EQ(tree(m_dir / "parent"), std::set<std::string>());
}

// A folder that already exists (the private runtime's, or one an older unpacker filled with
// links) is merged into: files are replaced, links are replaced and never followed, and a
// failure keeps the folder as it was.
TEST_F(ArchiveUnpackerTest, MergesIntoAnExistingFolderWithoutFollowingItsLinks) {
  writeFile(target() + "/old.txt", "old");
  writeFile(target() + "/same.txt", "before");
  fs::create_symlink(outside() + "/keep.txt", target() + "/linked.txt");
  fs::create_symlink(outside(), target() + "/lib");

  const std::string through = m_dir / "through.zip";
  ASSERT_TRUE(craftZip(through, {{'f', "new.txt", "new"}, {'f', "lib/pwn.txt", "pwn"}}));
  String error;
  EXPECT_FALSE(
      ArchiveUnpacker::unpack(u8(through), u8(target()), ArchiveUnpacker::Limits(), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(tree(outside()), std::set<std::string>{"keep.txt"});
  EXPECT_EQ(tree(target()), (std::set<std::string>{"old.txt", "same.txt", "linked.txt", "lib"}));

  const std::string update = m_dir / "update.zip";
  ASSERT_TRUE(craftZip(
      update,
      {{'f', "same.txt", "after"}, {'f', "linked.txt", "replaced"}, {'f', "sub/n.txt", "n"}}));
  ASSERT_TRUE(ArchiveUnpacker::unpack(u8(update), u8(target()), ArchiveUnpacker::Limits(), &error))
      << error.toStdString();
  EXPECT_EQ(readFile(target() + "/same.txt"), "after");
  EXPECT_EQ(readFile(target() + "/old.txt"), "old");
  EXPECT_FALSE(fs::is_symlink(target() + "/linked.txt"));
  EXPECT_EQ(readFile(target() + "/linked.txt"), "replaced");
  EXPECT_EQ(readFile(outside() + "/keep.txt"), "outside");
  EXPECT_EQ(tree(target()), (std::set<std::string>{"old.txt", "same.txt", "linked.txt", "lib",
                                                   "sub/", "sub/n.txt"}));
}

}  // namespace
