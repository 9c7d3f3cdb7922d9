#pragma once
// The vantorel-relay program: a HostForward or a GuestForward driven from the command line
// until SIGINT or SIGTERM. main() only calls run(); runs on the main thread.

namespace gt {
namespace server {

class RelayCommand {
 public:
  static const int EXIT_OK = 0;
  static const int EXIT_LISTEN_FAILED = 1;
  static const int EXIT_USAGE = 2;

  int run(int argc, const char* const* argv);
};

}  // namespace server
}  // namespace gt
