#pragma once
// The service's configuration file, /etc/vantorel/server.conf by default: one option per line,
// "name = value", named as on the command line without the leading "--"; empty lines and lines
// whose first non-blank character is "#" are ignored, and white space around the name and the
// value is removed. A name may repeat (rooms). The file's options go in front of the command
// line's, and an option given on the command line replaces every value of that option from the
// file, so the command line always wins. "--config FILE" names another file (which must then
// exist) and "--no-config" reads none. Plain functions; any thread.

#include <string>
#include <vector>

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace server {

class ConfigFile {
 public:
  static constexpr const char* DEFAULT_PATH = "/etc/vantorel/server.conf";
  // A longer file is refused: it is hand-written settings, not data.
  static constexpr long long MAX_BYTES = 64 * 1024;

  struct Entry {
    std::string name;
    std::string value;
    int line = 0;
  };

  // The entries of text; false with "FILE:LINE: what is wrong" for a line without "=", an empty
  // name or value, or one of the names that only the command line takes (config, no-config,
  // help, h, version).
  [[nodiscard]] static bool parse(const std::string& text, const std::string& fileName,
                                  std::vector<Entry>* entries, std::string* error);

  // args are the program's arguments after its name. out receives them without "--config FILE"
  // and "--no-config", with the file's options in front as "--name=value" (after a leading
  // subcommand), except the names the command line gives itself and, when allowed is not null,
  // the names it does not list (the administration commands take only "data"). False with a
  // message when the file cannot be read or is malformed.
  // defaultPath stands in for DEFAULT_PATH in tests.
  [[nodiscard]] static bool apply(const std::vector<std::string>& args,
                                  const std::vector<std::string>* allowed,
                                  std::vector<std::string>* out, std::string* error,
                                  const std::string& defaultPath = DEFAULT_PATH);
};

}  // namespace server
}  // namespace gt
