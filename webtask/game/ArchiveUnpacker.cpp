#include "webtask/game/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "util/Properties.h"
#include "webtask/game/ArchiveEntryPath.h"

namespace webtask {

using gt::core::String;

namespace {

namespace fs = std::filesystem;

// The libarchive objects of one unpack, freed with the scope.
class Archives {
 public:
  Archives() : in(archive_read_new()), out(archive_write_disk_new()) {}
  ~Archives() {
    if (in) archive_read_free(in);
    if (out) archive_write_free(out);
  }
  Archives(const Archives&) = delete;
  Archives& operator=(const Archives&) = delete;

  struct archive* in;
  struct archive* out;
};

// Entry names are read and written as UTF-8 on this thread whatever the program's locale (a
// program that never set one runs in "C", where libarchive cannot convert a UTF-8 name at all).
class Utf8Names {
 public:
  Utf8Names() : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (m_utf8) m_previous = uselocale(m_utf8);
  }
  ~Utf8Names() {
    if (!m_utf8) return;
    uselocale(m_previous);
    freelocale(m_utf8);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t m_utf8;
  locale_t m_previous = static_cast<locale_t>(0);
};

String text(const std::string& bytes) {
  return String::fromUtf8(bytes);
}

String reason(struct archive* a) {
  const char* message = archive_error_string(a);
  return text(message ? message : "?");
}

// Writes every entry of the archive below staging (a folder reached through no symbolic link).
// reserved: a top-level name no entry may take (the staging folder's own name when it lies
// inside the target).
bool extract(const std::string& archivePath, const std::string& staging,
             const std::string& reserved, const ArchiveUnpacker::Limits& limits, String* error) {
  Utf8Names names;
  Archives a;
  if (!a.in || !a.out) {
    *error = u"内存不足";
    return false;
  }
  archive_read_support_format_zip(a.in);
  // The names are checked below before they reach the writer, which is handed the full path in
  // the staging folder; its own checks refuse a ".." and every symbolic link on the way.
  archive_write_disk_set_options(a.out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(a.in, archivePath.c_str(), 65536) != ARCHIVE_OK) {
    *error = u"压缩包无法读取: " + reason(a.in);
    return false;
  }
  long long declared = 0;
  long long written = 0;
  int entries = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.in, &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning here is about the name's character set; the name is checked below.
    if (r < ARCHIVE_WARN) {
      *error = u"压缩包损坏: " + reason(a.in);
      return false;
    }
    if (++entries > limits.maxEntries) {
      *error = u"压缩包条目过多 (上限 " + String::valueOf(limits.maxEntries) + u")";
      return false;
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = archive_entry_pathname(entry);
    const std::string name = utf8 ? utf8 : (raw ? raw : "");
    const std::string relative = ArchiveEntryPath::normalize(name);
    if (relative.empty() ||
        (!reserved.empty() && (relative == reserved || relative.rfind(reserved + "/", 0) == 0))) {
      *error = u"压缩包条目路径无效: " + text(name);
      return false;
    }
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR)) {
      *error = u"压缩包含有链接或特殊文件: " + text(name);
      return false;
    }
    if (archive_entry_size_is_set(entry)) {
      const long long size = archive_entry_size(entry);
      if (size < 0 || size > limits.maxBytes - declared) {
        *error = u"压缩包解压后过大";
        return false;
      }
      declared += size;
    }
    // Owner access always, nothing beyond the permission bits (no set-id bits).
    const mode_t perm = archive_entry_perm(entry) & 0777;
    archive_entry_set_perm(entry, perm | (type == AE_IFDIR ? 0700 : 0600));
    archive_entry_set_pathname(entry, (staging + "/" + relative).c_str());
    if (archive_write_header(a.out, entry) < ARCHIVE_WARN) {
      *error = u"文件写入失败: " + text(relative) + u": " + reason(a.out);
      return false;
    }
    if (type == AE_IFREG) {
      for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        r = archive_read_data_block(a.in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // Warnings while reading data are damage (a wrong checksum among them).
        if (r != ARCHIVE_OK) {
          *error = u"压缩包损坏: " + text(relative) + u": " + reason(a.in);
          return false;
        }
        const long long n = static_cast<long long>(size);
        if (offset < 0 || n > limits.maxBytes - written || offset > limits.maxBytes - n) {
          *error = u"压缩包解压后过大";
          return false;
        }
        written += n;
        if (archive_write_data_block(a.out, block, size, offset) != ARCHIVE_OK) {
          *error = u"文件写入失败: " + text(relative) + u": " + reason(a.out);
          return false;
        }
      }
    }
    if (archive_write_finish_entry(a.out) < ARCHIVE_WARN) {
      *error = u"文件写入失败: " + text(relative) + u": " + reason(a.out);
      return false;
    }
  }
  if (archive_write_close(a.out) < ARCHIVE_WARN) {
    *error = u"文件写入失败: " + reason(a.out);
    return false;
  }
  if (entries == 0) {
    *error = u"压缩包是空的";
    return false;
  }
  return true;
}

// Whether everything below staged can move into target: no folder meets a file (or anything
// else that is not a folder) of the same name. Symbolic links in target are never followed.
bool canMerge(const fs::path& staged, const fs::path& target, String* error) {
  std::error_code ec;
  for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path there = target / it->path().filename();
    const fs::file_status mine = fs::symlink_status(it->path(), ec);
    if (ec) break;
    const fs::file_status theirs = fs::symlink_status(there, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) break;
    ec.clear();
    if (!fs::exists(theirs)) continue;
    const bool folderHere = fs::is_directory(mine);
    if (folderHere != fs::is_directory(theirs)) {
      *error = u"与已有文件冲突: " + text(there.string());
      return false;
    }
    if (folderHere && !canMerge(it->path(), there, error)) return false;
  }
  if (ec) {
    *error = u"无法读取文件夹: " + text(staged.string());
    return false;
  }
  return true;
}

// Moves everything below staged into target (canMerge said it fits): files replace files (or
// links), new names move whole, folders are merged.
bool merge(const fs::path& staged, const fs::path& target, String* error) {
  std::error_code ec;
  for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path there = target / it->path().filename();
    const fs::file_status theirs = fs::symlink_status(there, ec);
    ec.clear();
    if (fs::is_directory(theirs) && fs::is_directory(fs::symlink_status(it->path(), ec))) {
      if (!merge(it->path(), there, error)) return false;
      continue;
    }
    fs::rename(it->path(), there, ec);
    if (ec) {
      *error = u"文件移动失败: " + text(there.string());
      return false;
    }
  }
  if (ec) {
    *error = u"无法读取文件夹: " + text(staged.string());
    return false;
  }
  return true;
}

std::string realPath(const fs::path& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool unpackInto(const std::string& archivePath, const fs::path& folder,
                const ArchiveUnpacker::Limits& limits, String* error) {
  std::error_code ec;
  const bool existed = fs::is_directory(folder, ec);
  if (!existed && fs::exists(fs::symlink_status(folder, ec))) {
    *error = u"目标不是文件夹: " + text(folder.string());
    return false;
  }
  // The staging folder lies on the target's file system, reached through no symbolic link.
  const fs::path parent = existed ? folder : folder.parent_path();
  if (!existed) fs::create_directories(parent, ec);
  const std::string base = realPath(parent);
  if (base.empty()) {
    *error = u"无法创建文件夹: " + text(parent.string());
    return false;
  }
  const std::string prefix =
      existed ? ".unpacking-" : "." + folder.filename().string() + ".unpacking-";
  std::string pattern = base + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(&pattern[0])) {
    *error = u"无法创建文件夹: " + text(base);
    return false;
  }
  const fs::path staging(pattern);
  const std::string reserved = existed ? staging.filename().string() : std::string();
  bool ok = extract(archivePath, pattern, reserved, limits, error);
  if (ok && existed) {
    ok = canMerge(staging, base, error) && merge(staging, base, error);
  } else if (ok) {
    ::chmod(pattern.c_str(), 0755);
    fs::rename(staging, fs::path(base) / folder.filename(), ec);
    if (ec) {
      *error = u"文件移动失败: " + text(folder.string());
      ok = false;
    }
  }
  // What is left of the staging folder holds no link: removing it touches nothing outside.
  fs::remove_all(staging, ec);
  return ok;
}

}  // namespace

const char16_t* const ArchiveUnpacker::KEY_MAX_MB = u"unpack.max_mb";
const char16_t* const ArchiveUnpacker::KEY_MAX_ENTRIES = u"unpack.max_entries";

ArchiveUnpacker::Limits ArchiveUnpacker::limitsFrom(const gt::util::Properties& settings) {
  Limits limits;
  const String mb = settings.get(KEY_MAX_MB).trimmed();
  const long long megabytes = mb.toLongLong();
  if (megabytes > 0 && megabytes < (1LL << 40) && String::valueOf(megabytes) == mb)
    limits.maxBytes = megabytes * 1024 * 1024;
  const String count = settings.get(KEY_MAX_ENTRIES).trimmed();
  const long long entries = count.toLongLong();
  if (entries > 0 && entries <= INT_MAX && String::valueOf(entries) == count)
    limits.maxEntries = static_cast<int>(entries);
  return limits;
}

bool ArchiveUnpacker::unpack(const String& archive, const String& folder, const Limits& limits,
                             String* error) {
  String ignored;
  String* why = error ? error : &ignored;
  why->clear();
  const std::string archivePath = archive.toStdString();
  std::error_code ec;
  if (archive.isEmpty() || !fs::is_regular_file(archivePath, ec)) {
    *why = u"压缩包不存在: " + archive;
    return false;
  }
  fs::path target = fs::absolute(fs::path(folder.toStdString()), ec).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  if (folder.isEmpty() || !target.has_filename() || target.filename() == "..") {
    *why = u"目标文件夹无效: " + folder;
    return false;
  }
  return unpackInto(archivePath, target, limits, why);
}

}  // namespace webtask
