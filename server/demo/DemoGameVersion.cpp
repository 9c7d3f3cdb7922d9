/*
 * Describes the demo game version for the catalogue and puts its files on disk. writeFiles reads
 * the program whole and builds the archive members from members. It writes those members both as
 * one zip and as loose files of the upgrade tree. It asks FileServer::makeIndex for the tree's
 * index.json only when a tree file was rewritten or the index is missing. writeIfDifferent
 * compares with the bytes on disk first, so a rerun with the same program writes nothing.
 */
#include "server/demo/DemoGameVersion.h"

#include "core/io/FileSystem.h"
#include "core/lang/Binary.h"
#include "core/lang/Environment.h"
#include "core/lang/Path.h"
#include "server/files/FileServer.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Binary;
using core::Dictionary;
using core::FileSystem;
using core::String;

namespace {

// Writes path when its bytes differ; true when it already held them or was written.
bool writeIfDifferent(const String& path, const std::string& bytes, bool* changed) {
  // The size check comes first, so a file of another size is rewritten without being read; changed
  // is only ever set, never cleared, so one flag collects a whole batch of files.
  if (FileSystem::fileSize(path) == static_cast<long long>(bytes.size()) &&
      FileSystem::readFile(path).toStdString() == bytes) {
    return true;
  }
  *changed = true;
  return FileSystem::makeDirectories(core::Path::getDirectory(path)) &&
         FileSystem::writeFile(path, Binary::fromStdString(bytes));
}

}  // namespace

String DemoGameVersion::localName() {
  // With the constants above this is "1.7.10-Demo".
  return String(NUMBER) + u"-" + CAPTION;
}

Dictionary<Any> DemoGameVersion::record(const String& files) {
  Dictionary<Any> out;
  out.set(u"id", Any(ID));
  out.set(u"is_active", Any(true));
  out.set(u"number", Any(String(NUMBER)));
  out.set(u"caption", Any(String(CAPTION)));
  out.set(u"download_url", Any(files + u"versions/" + localName() + u".zip"));
  out.set(u"upgrade_url", Any(files + u"versions/" + localName() + u"/"));
  return out;
}

String DemoGameVersion::templateText() {
  return String(u"./") + PROGRAM + u" --nick %NICK%\n";
}

std::vector<StoredFormats::ZipEntry> DemoGameVersion::members(const std::string& program) {
  return {{"launcher.template", templateText().toStdString(), 0644},
          {String(PROGRAM).toStdString(), program, 0755}};
}

String DemoGameVersion::findProgram(const String& option) {
  // A given option that names no file gives empty; it never falls back to the search below.
  if (!option.isEmpty()) return FileSystem::fileExists(option) ? option : String();
  const String here = core::Environment::getProgramDirectory();
  // Beside the server, the build's bin/ folder, and the installed layout (/usr/bin beside
  // /usr/lib/vantorel).
  const String candidates[] = {here + u"/" + PROGRAM, here + u"/../bin/" + PROGRAM,
                               here + u"/../lib/vantorel/" + PROGRAM};
  for (const String& candidate : candidates) {
    if (FileSystem::fileExists(candidate)) return candidate;
  }
  return String();
}

bool DemoGameVersion::isOffered(const Array<Any>& gameVersions) {
  // Only the end of the address is compared, so a record served from any host matches; the leading
  // slash keeps a longer folder name ending in the same text from matching.
  const String suffix = u"/versions/" + localName() + u".zip";
  for (const Any& item : gameVersions) {
    const Any* url = item.as<Dictionary<Any>>().find(u"download_url");
    if (url && url->toString().endsWith(suffix)) return true;
  }
  return false;
}

bool DemoGameVersion::writeFiles(const String& root, const String& program, String* error) {
  const long long size = FileSystem::fileSize(program);
  if (size <= 0 || size > MAX_PROGRAM_BYTES) {
    *error = u"cannot read the demo game " + program;
    return false;
  }
  const std::string bytes = FileSystem::readFile(program).toStdString();
  // A read that returns a different number of bytes than the size just measured counts as
  // unreadable.
  if (static_cast<long long>(bytes.size()) != size) {
    *error = u"cannot read the demo game " + program;
    return false;
  }
  const std::vector<StoredFormats::ZipEntry> entries = members(bytes);
  const String versions = root + u"/versions";
  const String tree = versions + u"/" + localName();
  bool changed = false;
  if (!writeIfDifferent(versions + u"/" + localName() + u".zip", StoredFormats::zipEntries(entries),
                        &changed)) {
    *error = u"cannot write the demo game version below " + versions;
    return false;
  }
  bool treeChanged = false;
  for (const StoredFormats::ZipEntry& entry : entries) {
    if (!writeIfDifferent(tree + u"/" + String::fromUtf8(entry.path), entry.content,
                          &treeChanged)) {
      *error = u"cannot write the demo game version below " + tree;
      return false;
    }
  }
  // The index lists the tree's files, so it is rebuilt only when one of them changed or when it
  // does not exist yet; a rewritten zip alone leaves it as it is.
  if (treeChanged || !FileSystem::fileExists(tree + u"/index.json"))
    return FileServer::makeIndex(tree, error);
  return true;
}

}  // namespace server
}  // namespace gt
