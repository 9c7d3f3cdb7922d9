#pragma once
// The vantorel-server program: reads the command line, builds the components it names, runs
// them until SIGINT or SIGTERM, then stops them. The tunnel relays on an event loop of its own
// thread, so that nothing the web API or the file server does on the main loop can hold up a
// room. main() only calls run().

#include <functional>
#include <memory>
#include <vector>

#include "core/lang/String.h"
#include "server/base/CommandLine.h"
#include "server/base/ComponentThread.h"
#include "server/base/ServerComponent.h"

namespace gt {
namespace server {

class ServerApp {
 public:
  // Exit statuses: 0 clean stop or --help, 1 a component could not start, 2 bad arguments.
  static const int EXIT_OK = 0;
  static const int EXIT_START_FAILED = 1;
  static const int EXIT_USAGE = 2;

  int run(int argc, const char* const* argv);

  // Adds a component, started after those added before it and stopped before them. With
  // ownThread it runs on a loop thread of its own, otherwise on the main loop. Before serve()
  // only.
  void addComponent(std::unique_ptr<ServerComponent> component, bool ownThread);
  // Starts the components and turns the main loop on the calling thread until stopRequested()
  // says so (asked at least every 200 ms), then stops them all. EXIT_OK, or EXIT_START_FAILED
  // when one could not start (the message is on standard error).
  int serve(const std::function<bool()>& stopRequested);

  // The full --help text.
  static core::String usage();

 private:
  // Builds the components from the options; false with a message for bad values.
  bool _configure(CommandLine& commandLine, core::String* error);

  struct Entry {
    std::unique_ptr<ServerComponent> component;
    // Set for a component on its own thread.
    std::unique_ptr<ComponentThread> thread;
  };
  std::vector<Entry> m_components;
};

}  // namespace server
}  // namespace gt
