// Files on disk: RandomAccessFile, the file streams, the file-system operations and the
// well-known locations, each in a scratch directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "core/io/FileInputStream.h"
#include "core/io/FileOutputStream.h"
#include "core/io/FileSystem.h"
#include "core/io/RandomAccessFile.h"
#include "core/lang/Environment.h"

using gt::core::Binary;
using gt::core::Environment;
using gt::core::FileInputStream;
using gt::core::FileOutputStream;
using gt::core::FileSystem;
using gt::core::RandomAccessFile;
using gt::core::String;
using gt::core::Strings;

namespace {

String S(const std::string& s) {
  return String::fromUtf8(s);
}
Binary B(const std::string& s) {
  return Binary::fromStdString(s);
}

// Sorts the names so that listings compare equal whatever order the file system returns them in.
std::vector<std::string> sorted(const Strings& items) {
  std::vector<std::string> out;
  for (int i = 0; i < items.count(); ++i) out.push_back(items[i].toStdString());
  std::sort(out.begin(), out.end());
  return out;
}

// Each test works in a fresh directory made by mkdtemp, which TearDown empties and then removes,
// so nothing a test leaves behind reaches the next one.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the new path. A failed ASSERT here
    // keeps the test body from running.
    char tmpl[] = "/tmp/vt_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  // The owner's full rights on the top directory are restored first. It is emptied before removal
  // because removeDirectory refuses a directory that still holds entries.
  void TearDown() override {
    ::chmod(m_dir.c_str(), 0700);
    FileSystem::emptyDirectory(S(m_dir));
    FileSystem::removeDirectory(S(m_dir));
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  String P(const std::string& name) const { return S(path(name)); }

  std::string m_dir;
};

}  // namespace

// Each row states whether a file holding "old" exists beforehand, the mode, whether the open
// succeeds, the content afterwards ("-" for no file) and the position after opening. Append on
// "old" starts at its end, 3. CREATE_NEW on an existing file fails and keeps "old". The unknown
// mode 77 opens only an existing file and leaves it unchanged.
TEST_F(FileTest, OpenModes) {
  struct Row {
    const char* name;
    bool exists;
    int mode;
    bool opens;
    std::string contentAfter;  // "-" = no file
    long long position;
  };
  const Row rows[] = {
      {"create new, missing", false, RandomAccessFile::CREATE_NEW, true, "", 0},
      {"create new, existing", true, RandomAccessFile::CREATE_NEW, false, "old", 0},
      {"open existing, missing", false, RandomAccessFile::OPEN_EXISTING, false, "-", 0},
      {"open existing", true, RandomAccessFile::OPEN_EXISTING, true, "old", 0},
      {"open always, missing", false, RandomAccessFile::OPEN_ALWAYS, true, "", 0},
      {"open always, existing", true, RandomAccessFile::OPEN_ALWAYS, true, "old", 0},
      {"truncate existing", true, RandomAccessFile::TRUNCATE_EXISTING, true, "", 0},
      {"truncate, missing", false, RandomAccessFile::TRUNCATE_EXISTING, false, "-", 0},
      {"append, existing", true, RandomAccessFile::OPEN_APPEND, true, "old", 3},
      {"append, missing", false, RandomAccessFile::OPEN_APPEND, true, "", 0},
      {"unknown mode, missing", false, 77, false, "-", 0},
      {"unknown mode, existing", true, 77, true, "old", 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string name = "f" + std::to_string(n++);
    if (r.exists) {
      ASSERT_TRUE(FileSystem::writeFile(P(name), B("old")));
    }
    RandomAccessFile file(P(name), r.mode, RandomAccessFile::ACCESS_READ_WRITE);
    EXPECT_EQ(file.isOpen(), r.opens);
    if (r.opens) {
      EXPECT_EQ(file.position(), r.position);
    }
    if (r.contentAfter == "-") {
      EXPECT_FALSE(FileSystem::fileExists(P(name)));
    } else {
      EXPECT_EQ(FileSystem::readFile(P(name)).toStdString(), r.contentAfter);
    }
  }
}

TEST_F(FileTest, ReadWriteSeekAndTruncate) {
  RandomAccessFile file(P("rw"), RandomAccessFile::OPEN_ALWAYS,
                        RandomAccessFile::ACCESS_READ_WRITE);
  ASSERT_TRUE(file.isOpen());
  // Not inherited by child processes.
  EXPECT_NE(::fcntl(file.handle(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(file.path().toStdString(), path("rw"));

  ASSERT_TRUE(file.write(B("hello world")));
  EXPECT_EQ(file.position(), 11);
  EXPECT_EQ(file.size(), 11);
  Binary out = B("keep");
  // A successful read replaces the buffer's content, so "keep" is gone even though nothing was
  // read.
  EXPECT_TRUE(file.read(out, 5));  // at the end: zero bytes
  EXPECT_TRUE(out.isEmpty());

  ASSERT_TRUE(file.seek(0, RandomAccessFile::SEEK_FROM_BEGIN));
  ASSERT_TRUE(file.read(out, 5));
  EXPECT_EQ(out.toStdString(), "hello");
  // After "hello" the position is 5. Skipping one byte passes the space, and a read of 100 returns
  // only the 5 bytes that are left.
  ASSERT_TRUE(file.seek(1, RandomAccessFile::SEEK_FROM_CURRENT));
  ASSERT_TRUE(file.read(out, 100));
  EXPECT_EQ(out.toStdString(), "world");
  ASSERT_TRUE(file.seek(-5, RandomAccessFile::SEEK_FROM_END));
  EXPECT_EQ(file.position(), 6);
  EXPECT_FALSE(file.seek(-7, RandomAccessFile::SEEK_FROM_CURRENT));  // before the start
  // Origin 9 is none of the seek constants. Neither failed seek moves the position from 6, and a
  // negative read length is refused.
  EXPECT_FALSE(file.seek(0, 9));
  EXPECT_EQ(file.position(), 6);
  EXPECT_FALSE(file.read(out, -1));

  // readAt and writeAt take their own offset and leave the current position at 6. Writing "HE" at
  // 0 changes only the first two bytes.
  ASSERT_TRUE(file.readAt(out, 2, 3));
  EXPECT_EQ(out.toStdString(), "llo");
  EXPECT_EQ(file.position(), 6);
  ASSERT_TRUE(file.writeAt(B("HE"), 0));
  EXPECT_EQ(file.position(), 6);
  ASSERT_TRUE(file.readAt(out, 0, 11));
  EXPECT_EQ(out.toStdString(), "HEllo world");

  // Beyond the end: reading fails, writing fills the gap with zeros.
  ASSERT_TRUE(file.seek(20, RandomAccessFile::SEEK_FROM_BEGIN));
  // The seek to 20 succeeds on the 11-byte file. The failed read there leaves the buffer as it
  // was, and one byte written at 20 makes the size 21.
  out = B("keep");
  EXPECT_FALSE(file.read(out, 3));
  EXPECT_EQ(out.toStdString(), "keep");
  ASSERT_TRUE(file.write(B("!")));
  EXPECT_EQ(file.size(), 21);

  // Truncating below the position pulls it back to the new size, 4. Truncating to 3 while at 1
  // leaves the position alone, and a negative size is refused.
  ASSERT_TRUE(file.truncate(4));
  EXPECT_EQ(file.size(), 4);
  EXPECT_EQ(file.position(), 4);
  ASSERT_TRUE(file.seek(1, RandomAccessFile::SEEK_FROM_BEGIN));
  ASSERT_TRUE(file.truncate(3));
  EXPECT_EQ(file.position(), 1);
  EXPECT_FALSE(file.truncate(-1));
}

// Read access refuses write and truncate. Write access refuses read, and its "D" written at
// position 0 turns "data" into "Data", which is checked at the end. Access 0 still opens and
// reports the size, but it can neither read nor write.
TEST_F(FileTest, AccessRightsAndFailedOpens) {
  ASSERT_TRUE(FileSystem::writeFile(P("ro"), B("data")));
  Binary out;
  RandomAccessFile readOnly(P("ro"), RandomAccessFile::OPEN_EXISTING,
                            RandomAccessFile::ACCESS_READ);
  ASSERT_TRUE(readOnly.isOpen());
  EXPECT_FALSE(readOnly.write(B("x")));
  EXPECT_FALSE(readOnly.truncate(0));
  EXPECT_TRUE(readOnly.read(out, 4));

  RandomAccessFile writeOnly(P("ro"), RandomAccessFile::OPEN_EXISTING,
                             RandomAccessFile::ACCESS_WRITE);
  EXPECT_FALSE(writeOnly.read(out, 4));
  EXPECT_TRUE(writeOnly.write(B("D")));

  RandomAccessFile noAccess(P("ro"), RandomAccessFile::OPEN_EXISTING, 0);
  ASSERT_TRUE(noAccess.isOpen());
  EXPECT_EQ(noAccess.size(), 4);
  EXPECT_FALSE(noAccess.read(out, 4));
  EXPECT_FALSE(noAccess.write(B("x")));

  // A missing file, the scratch directory and the empty path all fail to open. Every operation
  // then fails, size reports -1 and the handle is INVALID_HANDLE.
  for (const String& bad : {P("missing"), S(m_dir), String()}) {
    RandomAccessFile file(bad, RandomAccessFile::OPEN_EXISTING, RandomAccessFile::ACCESS_READ);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.handle(), RandomAccessFile::INVALID_HANDLE);
    EXPECT_FALSE(file.read(out, 1));
    EXPECT_FALSE(file.readAt(out, 0, 1));
    EXPECT_FALSE(file.write(B("x")));
    EXPECT_FALSE(file.seek(0, 0));
    EXPECT_EQ(file.size(), -1);
    EXPECT_FALSE(file.truncate(0));
  }
  EXPECT_EQ(FileSystem::readFile(P("ro")).toStdString(), "Data");
}

// Without the append flag the stream starts the file over, so "abcdefg" replaces all ten digits
// instead of overwriting the first seven. With the flag, "XYZ" goes after it.
TEST_F(FileTest, FileStreams) {
  {
    FileOutputStream out(P("s"));
    ASSERT_TRUE(out.isOpen());
    EXPECT_TRUE(out.write(B("0123456789")));
    EXPECT_TRUE(out.flush());
  }
  {
    FileOutputStream again(P("s"));  // starts over
    EXPECT_TRUE(again.write(B("abcdefg")));
  }
  {
    FileOutputStream append(P("s"), true);
    EXPECT_TRUE(append.write(B("XYZ")));
  }
  FileInputStream in(P("s"));
  ASSERT_TRUE(in.isOpen());
  std::string all;
  Binary chunk;
  while (in.read(chunk, 4)) {
    EXPECT_LE(chunk.length(), 4);
    all += chunk.toStdString();
  }
  EXPECT_EQ(all, "abcdefgXYZ");
  // Past the end, a read fails and leaves the buffer untouched. This differs from
  // RandomAccessFile::read, which succeeds with zero bytes at the end.
  chunk = B("untouched");
  EXPECT_FALSE(in.read(chunk, 4));
  EXPECT_EQ(chunk.toStdString(), "untouched");

  // A missing file, or a path under a missing directory, gives a stream whose read or write fails.
  FileInputStream missing(P("nope"));
  EXPECT_FALSE(missing.read(chunk, 4));
  FileOutputStream nowhere(P("no/such/dir/file"));
  EXPECT_FALSE(nowhere.write(B("x")));
}

// A trailing slash or a backslash still names d. The size is 0 for a directory, a missing path and
// the empty path alike, so only the existence checks tell them apart.
TEST_F(FileTest, ExistenceSizesAndTimes) {
  ASSERT_TRUE(FileSystem::writeFile(P("a.txt"), B("12345")));
  ASSERT_TRUE(FileSystem::makeDirectories(P("d")));
  struct Row {
    std::string path;
    bool file;
    bool dir;
    long long size;
  };
  const Row rows[] = {
      {path("a.txt"), true, false, 5},    {path("d"), false, true, 0},
      {path("d") + "/", false, true, 0},  {m_dir + "\\d", false, true, 0},
      {path("missing"), false, false, 0}, {"", false, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(FileSystem::fileExists(S(r.path)), r.file);
    EXPECT_EQ(FileSystem::directoryExists(S(r.path)), r.dir);
    EXPECT_EQ(FileSystem::fileSize(S(r.path)), r.size);
  }
  const long long now = std::time(nullptr);
  EXPECT_LE(std::abs(FileSystem::lastWriteTime(P("a.txt")) - now), 5);
  EXPECT_EQ(FileSystem::lastWriteTime(P("missing")), 0);
}

TEST_F(FileTest, WholeFileHelpersAndCopy) {
  // A missing file reads as empty. Writing "short" over "long content" leaves no old tail, and
  // appendFile creates a file that is missing.
  EXPECT_TRUE(FileSystem::readFile(P("missing")).isEmpty());
  ASSERT_TRUE(FileSystem::writeFile(P("w"), B("long content")));
  ASSERT_TRUE(FileSystem::writeFile(P("w"), B("short")));
  EXPECT_EQ(FileSystem::readFile(P("w")).toStdString(), "short");
  ASSERT_TRUE(FileSystem::appendFile(P("w"), B("+more")));
  ASSERT_TRUE(FileSystem::appendFile(P("new"), B("x")));
  EXPECT_EQ(FileSystem::readFile(P("w")).toStdString(), "short+more");
  EXPECT_EQ(FileSystem::readFile(P("new")).toStdString(), "x");

  // Copy overwrites, keeps the permission bits, and copies more than one buffer's worth.
  std::string big(200000, 'q');
  // The single 'Z' makes the content depend on position, so equality shows that each byte landed
  // at its own offset.
  big[123456] = 'Z';
  ASSERT_TRUE(FileSystem::writeFile(P("big"), B(big)));
  ASSERT_EQ(::chmod(path("big").c_str(), 0755), 0);
  ASSERT_TRUE(FileSystem::writeFile(P("target"), B("to be replaced")));
  // The read-only target is still replaced, and afterwards it carries the source's 0755 rather
  // than its own 0444.
  ASSERT_EQ(::chmod(path("target").c_str(), 0444), 0);
  ASSERT_TRUE(FileSystem::copyFile(P("big"), P("target")));
  EXPECT_EQ(FileSystem::readFile(P("target")).toStdString(), big);
  struct stat st;
  ASSERT_EQ(::stat(path("target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(FileSystem::copyFile(P("missing"), P("x")));
  EXPECT_FALSE(FileSystem::copyFile(P("big"), P("no/dir/x")));
}

TEST_F(FileTest, DeletingFilesAndDirectories) {
  ASSERT_TRUE(FileSystem::writeFile(P("ro"), B("x")));
  ASSERT_EQ(::chmod(path("ro").c_str(), 0444), 0);
  // The 0444 mode does not stop deletion. A second delete fails because the file is already gone.
  EXPECT_TRUE(FileSystem::deleteFile(P("ro")));
  EXPECT_FALSE(FileSystem::fileExists(P("ro")));
  EXPECT_FALSE(FileSystem::deleteFile(P("ro")));

  // A link goes, its target stays (and keeps its mode).
  ASSERT_TRUE(FileSystem::writeFile(P("target"), B("t")));
  ASSERT_EQ(::chmod(path("target").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  // Deleting the link must remove only the link. The target remains, and stat, which follows
  // links, shows it still at 0444.
  EXPECT_TRUE(FileSystem::deleteFile(P("link")));
  EXPECT_TRUE(FileSystem::fileExists(P("target")));
  struct stat st;
  ASSERT_EQ(::stat(path("target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  // removeDirectory refuses a directory that holds a file, and deleteFile refuses a directory.
  // Once the file is gone, the directory can be removed.
  ASSERT_TRUE(FileSystem::makeDirectories(P("full")));
  ASSERT_TRUE(FileSystem::writeFile(P("full/f"), B("x")));
  EXPECT_FALSE(FileSystem::removeDirectory(P("full")));  // not empty
  EXPECT_FALSE(FileSystem::deleteFile(P("full")));       // not a file
  ASSERT_TRUE(FileSystem::deleteFile(P("full/f")));
  EXPECT_TRUE(FileSystem::removeDirectory(P("full")));
  EXPECT_FALSE(FileSystem::directoryExists(P("full")));
}

// emptyDirectory must remove plain and read-only files, nested directories and a file inside a
// 0555 directory. It must also remove the link to outside without entering it. The top directory
// survives empty and can then be removed, and emptying it once it is gone fails.
TEST_F(FileTest, EmptyDirectoryTreeRemovesEverythingBelowAndKeepsTheTop) {
  ASSERT_TRUE(FileSystem::makeDirectories(P("top/a/b/c")));
  ASSERT_TRUE(FileSystem::makeDirectories(P("top/z")));
  ASSERT_TRUE(FileSystem::writeFile(P("top/1"), B("x")));
  ASSERT_TRUE(FileSystem::writeFile(P("top/a/b/c/deep"), B("x")));
  ASSERT_TRUE(FileSystem::writeFile(P("top/a/b/ro"), B("x")));
  ASSERT_EQ(::chmod(path("top/a/b/ro").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(path("top/a/b/c").c_str(), 0555), 0);  // read-only folder with a file
  // A link to a folder outside the tree must not be followed.
  ASSERT_TRUE(FileSystem::makeDirectories(P("outside")));
  ASSERT_TRUE(FileSystem::writeFile(P("outside/keep"), B("x")));
  ASSERT_EQ(::symlink(path("outside").c_str(), path("top/a/out").c_str()), 0);

  EXPECT_TRUE(FileSystem::emptyDirectory(P("top")));
  EXPECT_TRUE(FileSystem::directoryExists(P("top")));
  EXPECT_TRUE(FileSystem::listFiles(P("top"), true).isEmpty());
  EXPECT_TRUE(FileSystem::listDirectories(P("top"), true).isEmpty());
  EXPECT_TRUE(FileSystem::fileExists(P("outside/keep")));
  EXPECT_TRUE(FileSystem::removeDirectory(P("top")));
  EXPECT_FALSE(FileSystem::emptyDirectory(P("top")));
}

TEST_F(FileTest, MakeDirectoriesAndListing) {
  // Backslashes and slashes both separate components, so one call makes x, x/y and x/y/z.
  ASSERT_TRUE(FileSystem::makeDirectories(S(m_dir + "\\x\\y/z")));
  EXPECT_TRUE(FileSystem::directoryExists(P("x/y/z")));
  EXPECT_TRUE(FileSystem::makeDirectories(P("x/y")));  // already there
  ASSERT_TRUE(FileSystem::writeFile(P("plain"), B("")));
  EXPECT_FALSE(FileSystem::makeDirectories(P("plain/sub")));  // a file is in the way

  ASSERT_TRUE(FileSystem::writeFile(P("x/f1"), B("1")));
  ASSERT_TRUE(FileSystem::writeFile(P("x/y/f2"), B("2")));
  ASSERT_TRUE(FileSystem::writeFile(P("x/y/z/f3"), B("3")));
  ASSERT_TRUE(FileSystem::makeDirectories(P("x/w")));

  using V = std::vector<std::string>;
  // Without the recursive flag, only direct children are listed. With it, deeper entries come back
  // as paths relative to the listed directory, joined with '/'. A trailing slash on that directory
  // changes nothing, and a missing directory lists nothing.
  EXPECT_EQ(sorted(FileSystem::listFiles(P("x"))), (V{"f1"}));
  EXPECT_EQ(sorted(FileSystem::listFiles(P("x"), true)), (V{"f1", "y/f2", "y/z/f3"}));
  EXPECT_EQ(sorted(FileSystem::listDirectories(P("x"))), (V{"w", "y"}));
  EXPECT_EQ(sorted(FileSystem::listDirectories(P("x/"), true)), (V{"w", "y", "y/z"}));
  EXPECT_TRUE(FileSystem::listFiles(P("missing")).isEmpty());
}

// The program file is the running test binary, named core_file_test, and the program directory is
// that path up to its last '/'.
TEST(EnvironmentTest, WellKnownLocations) {
  const std::string exe = Environment::getProgramFile().toStdString();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "core_file_test");
  EXPECT_EQ(Environment::getProgramDirectory().toStdString(), exe.substr(0, exe.rfind('/')));

  // TMPDIR is saved and put back after the rows. Trailing slashes are stripped, so "/a/b//" gives
  // "/a/b". When TMPDIR is unset, empty or just "/", the result is "/tmp".
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  struct Row {
    const char* value;  // null: unset
    const char* expected;
  };
  const Row rows[] = {{nullptr, "/tmp"},
                      {"/var/tmp/", "/var/tmp"},
                      {"/a/b//", "/a/b"},
                      {"/", "/tmp"},
                      {"", "/tmp"}};
  for (const Row& r : rows) {
    if (r.value)
      ::setenv("TMPDIR", r.value, 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(Environment::getTempDirectory().toStdString(), r.expected)
        << (r.value ? r.value : "unset");
  }
  if (oldTmp)
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  // An absolute XDG_DATA_HOME is used as it is. When it is unset or relative, the result is HOME
  // plus ".local/share", and HOME's trailing slash is not doubled, so "/home/u/" gives
  // "/home/u/.local/share".
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/u/", 1);
  const Row dataRows[] = {{"/data/home", "/data/home"},
                          {nullptr, "/home/u/.local/share"},
                          {"relative/dir", "/home/u/.local/share"}};
  for (const Row& r : dataRows) {
    if (r.value)
      ::setenv("XDG_DATA_HOME", r.value, 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Environment::getCommonAppDataDirectory().toStdString(), r.expected);
  }
  if (oldXdg)
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}
