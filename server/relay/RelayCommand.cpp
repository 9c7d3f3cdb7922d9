/*
 * Runs the relay from the command line. It parses options and prints usage on --help. It then
 * installs SIGINT and SIGTERM handlers that only set a flag, opens a HostForward or a
 * GuestForward, and sleeps until the flag is set. Host mode ends its forward through the
 * destructor at return, while guest mode closes it explicitly. Exit codes are RelayCommand's EXIT_
 * constants.
 */
#include "server/relay/RelayCommand.h"

#include <signal.h>

#include <cstdio>

#include "core/lang/DescriptorLimit.h"
#include "core/util/Clock.h"
#include "server/relay/RelayOptions.h"
#include "webtask/forward/HostForward.h"
#include "webtask/forward/guest/GuestForward.h"

namespace gt {
namespace server {

using core::String;

namespace {

// Written only by the signal handler; volatile sig_atomic_t makes that write and the polling reads
// well defined.
volatile sig_atomic_t g_stop = 0;

void onStopSignal(int) {
  g_stop = 1;
}

void printOut(const String& text) {
  std::string bytes = text.toStdString() + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void printErr(const String& text) {
  std::string bytes = text.toStdString() + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

// Polls the flag, so a stop is noticed at the next wake rather than at the signal itself.
void waitForStop() {
  while (!g_stop) core::Clock::sleep(100);
}

}  // namespace

int RelayCommand::run(int argc, const char* const* argv) {
  RelayOptions options;
  String error;
  if (!RelayOptions::parse(argc, argv, &options, &error)) {
    printErr(u"vantorel-relay: " + error + u"\nTry vantorel-relay --help.");
    return EXIT_USAGE;
  }
  if (options.help) {
    std::string text = RelayOptions::usage().toStdString();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  }

  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  core::DescriptorLimit::raise();

  if (options.mode == RelayOptions::MODE_HOST) {
    webtask::HostForward host;
    // Port first, then server: the one task that starts binds with the real target.
    host.open(options.targetPort);
    host.setServer(options.server, options.key, options.protocol);
    printOut(u"relay: hosting local port " + String::valueOf(options.targetPort) + u" (" +
             options.protocol + u") as room " + options.key + u" of " + options.server);
    waitForStop();
    // Destroying the forward stops its task, which unbinds from the server.
    printOut(u"relay: stopping");
    return EXIT_OK;
  }

  webtask::GuestForward guest;
  // A local port of 0 counts as failure even when open returned true.
  if (!guest.open(options.listen, options.target) || guest.localAddress().port() == 0) {
    printErr(u"vantorel-relay: cannot listen on " + options.listen.toString() +
             u" (address in use or not available)");
    guest.close();
    return EXIT_LISTEN_FAILED;
  }
  printOut(u"relay: listening on " + guest.localAddress().toString() + u", relaying to " +
           options.target);
  waitForStop();
  printOut(u"relay: stopping");
  guest.close();
  return EXIT_OK;
}

}  // namespace server
}  // namespace gt
