/*
 * Reads the configuration file and merges its options into the command line as "--name=value"
 * arguments. apply first separates --config and --no-config from the other arguments, reads the
 * file with readWhole (which must exist only when it was named), checks every line with parse,
 * then builds the output: the subcommand, the file's entries that the command line does not give
 * and allowed permits, then the remaining arguments in their order. Any failure leaves a message
 * in error and returns false.
 */
#include "server/base/ConfigFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace gt {
namespace server {

namespace {

// Carriage return counts as blank, so lines of a CRLF file trim cleanly.
const char kBlank[] = " \t\r";

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// "--name" or "--name=value" gives name; anything else (a value, a subcommand) nothing.
std::string optionName(const std::string& arg) {
  // "--port=80" and "--port" give "port"; "-p", "--" and a plain word give an empty name.
  if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return std::string();
  return arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
}

bool readWhole(const std::string& path, bool mustExist, bool* found, std::string* text,
               std::string* error) {
  *found = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is an error only when --config named it; the default file may be absent.
    if (!mustExist) return true;
    *error = "cannot read the configuration file " + path;
    return false;
  }
  // Character devices are accepted along with regular files, so a device such as /dev/null reads
  // as an empty file.
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    *error = "the configuration file " + path + " is not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the configuration file " + path;
    return false;
  }
  // Reading one byte more than MAX_BYTES finds a file that is too long without reading it whole: a
  // gcount of 65537 is refused.
  std::string content(static_cast<size_t>(ConfigFile::MAX_BYTES) + 1, '\0');
  in.read(&content[0], static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  if (static_cast<long long>(content.size()) > ConfigFile::MAX_BYTES) {
    *error = "the configuration file " + path + " is larger than 64 KiB";
    return false;
  }
  *found = true;
  *text = content;
  return true;
}

}  // namespace

bool ConfigFile::parse(const std::string& text, const std::string& fileName,
                       std::vector<Entry>* entries, std::string* error) {
  static const std::set<std::string> commandLineOnly = {"config", "no-config", "help", "h",
                                                        "version"};
  entries->clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string content = trimmed(line);
    // Only a "#" first after trimming starts a comment; a "#" later in the line stays part of the
    // value.
    if (content.empty() || content[0] == '#') continue;
    const std::string where = fileName + ":" + std::to_string(number) + ": ";
    if (content.find('\0') != std::string::npos) {
      *error = where + "a NUL character";
      return false;
    }
    // The split is at the first "=", so "key = a=b" gives name "key" and value "a=b".
    const size_t eq = content.find('=');
    if (eq == std::string::npos) {
      *error = where + "expected \"name = value\", not \"" + content + "\"";
      return false;
    }
    Entry entry;
    entry.name = trimmed(content.substr(0, eq));
    entry.value = trimmed(content.substr(eq + 1));
    entry.line = number;
    // A leading "-" is refused, so a line copied from the command line such as "--port = 1" is
    // reported instead of being read.
    if (entry.name.empty() || entry.name[0] == '-' ||
        entry.name.find_first_of(" \t") != std::string::npos) {
      *error = where + "a name without \"--\" is expected before \"=\"";
      return false;
    }
    if (commandLineOnly.count(entry.name)) {
      *error = where + "\"" + entry.name + "\" belongs on the command line";
      return false;
    }
    if (entry.value.empty()) {
      *error = where + entry.name + " needs a value";
      return false;
    }
    entries->push_back(entry);
  }
  return true;
}

bool ConfigFile::apply(const std::vector<std::string>& args,
                       const std::vector<std::string>* allowed, std::vector<std::string>* out,
                       std::string* error, const std::string& defaultPath) {
  std::vector<std::string> rest;
  std::string path = defaultPath;
  bool named = false;
  bool none = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything from "--" on is copied as it stands, so a "--config" after it is not taken as
    // this program's option.
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    }
    if (arg == "--no-config") {
      none = true;
    } else if (arg == "--config") {
      if (i + 1 >= args.size()) {
        *error = "missing value after --config";
        return false;
      }
      path = args[++i];
      named = true;
    } else if (arg.compare(0, 9, "--config=") == 0) {
      path = arg.substr(9);
      named = true;
    } else {
      rest.push_back(arg);
    }
  }
  // "--config=" names an empty path, which is refused here.
  if (named && path.empty()) {
    *error = "--config needs a file";
    return false;
  }
  if (named && none) {
    *error = "--config and --no-config exclude each other";
    return false;
  }

  std::vector<Entry> entries;
  if (!none) {
    std::string text;
    bool found = false;
    if (!readWhole(path, named, &found, &text, error)) return false;
    if (found && !parse(text, path, &entries, error)) return false;
  }

  // Scanning stops at "--" as well, so names after it do not override the file's options.
  std::set<std::string> given;
  for (const std::string& arg : rest) {
    if (arg == "--") break;
    const std::string name = optionName(arg);
    if (!name.empty()) given.insert(name);
  }
  out->clear();
  size_t at = 0;
  // A subcommand stays first, where the command line expects it.
  if (!rest.empty() && !rest[0].empty() && rest[0][0] != '-') out->push_back(rest[at++]);
  for (const Entry& entry : entries) {
    // A name given on the command line skips every file entry of that name, so repeated file
    // values are replaced as a whole.
    if (given.count(entry.name)) continue;
    if (allowed && std::find(allowed->begin(), allowed->end(), entry.name) == allowed->end())
      continue;
    out->push_back("--" + entry.name + "=" + entry.value);
  }
  out->insert(out->end(), rest.begin() + static_cast<long>(at), rest.end());
  return true;
}

}  // namespace server
}  // namespace gt
