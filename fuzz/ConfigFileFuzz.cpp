// The service's configuration file on arbitrary text: every entry it accepts is a clean
// "name = value" pair that reads back the same when written out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/base/ConfigFile.h"

using gt::server::ConfigFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(ConfigFile::MAX_BYTES)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ConfigFile::Entry> entries;
  std::string error;
  if (!ConfigFile::parse(text, "fuzz.conf", &entries, &error)) {
    if (error.rfind("fuzz.conf:", 0) != 0) std::abort();
    return 0;
  }
  std::string written;
  for (const ConfigFile::Entry& entry : entries) {
    if (entry.name.empty() || entry.value.empty() || entry.name[0] == '-' ||
        entry.name.find_first_of(" \t=\n") != std::string::npos ||
        entry.value.find('\n') != std::string::npos)
      std::abort();
    written += entry.name + " = " + entry.value + "\n";
  }
  std::vector<ConfigFile::Entry> again;
  if (!ConfigFile::parse(written, "fuzz.conf", &again, &error)) std::abort();
  if (again.size() != entries.size()) std::abort();
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i].name != entries[i].name || again[i].value != entries[i].value) std::abort();
  }
  return 0;
}
