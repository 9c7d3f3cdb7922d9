#pragma once
// The vantorel-server program: reads the command line, builds the components it names, runs
// them on one event loop until SIGINT or SIGTERM, then stops them. main() only calls run().

#include <memory>
#include <vector>

#include "core/lang/String.h"
#include "server/app/CommandLine.h"
#include "server/app/ServerComponent.h"

namespace gt {
namespace server {

class ServerApp {
 public:
  // Exit statuses: 0 clean stop or --help, 1 a component could not start, 2 bad arguments.
  static const int EXIT_OK = 0;
  static const int EXIT_START_FAILED = 1;
  static const int EXIT_USAGE = 2;

  int run(int argc, const char* const* argv);

  // The full --help text.
  static core::String usage();

 private:
  // Builds the components from the options; false with a message for bad values.
  bool _configure(CommandLine& commandLine, core::String* error);

  std::vector<std::unique_ptr<ServerComponent>> m_components;
};

}  // namespace server
}  // namespace gt
