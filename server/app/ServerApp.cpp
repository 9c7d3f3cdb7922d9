/*
 * Builds and runs the server process: merges the configuration file into the arguments, builds the
 * tunnel, file and web API components the roles ask for, and runs them until a stop signal. run()
 * sends administration commands off early; otherwise it parses the options, lets _configure add
 * components through addComponent, and rejects any option left over. serve() then starts the
 * components in the order they were added. Components on the main loop share one selector and get
 * update() on every pass; those with a thread of their own run apart. When stopping, or when a
 * start fails, serve() stops the started components in reverse order.
 */
#include "server/app/ServerApp.h"

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lang/DescriptorLimit.h"
#include "net/socket/SocketEventSelector.h"
#include "server/admin/AdminCommand.h"
#include "server/api/ApiOptions.h"
#include "server/api/ApiServer.h"
#include "server/app/TunnelSync.h"
#include "server/base/ConfigFile.h"
#include "server/base/FormText.h"
#include "server/base/ServerLog.h"
#include "server/base/ServerRoles.h"
#include "server/files/FileServer.h"
#include "server/tunnel/TunnelOptions.h"
#include "server/tunnel/TunnelServer.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

// The only thing the signal handler does is set this flag. The stop predicate that run() gives to
// serve reads it; a volatile sig_atomic_t is the type a handler may safely write.
volatile sig_atomic_t g_stopRequested = 0;

void onStopSignal(int) {
  g_stopRequested = 1;
}

void installStopHandlers() {
  // Zero-initialised, so sa_flags has no SA_RESTART: a blocking call that the signal interrupts
  // returns early instead of being restarted.
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A write to a peer that has closed then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

String ServerApp::usage() {
  String text =
      u"Usage: vantorel-server [options]\n"
      u"Runs the Vantorel reference service until SIGINT or SIGTERM.\n"
      u"\n"
      u"General options:\n"
      u"  --config FILE           read options from FILE, one \"name = value\" a line, named\n"
      u"                          as here without \"--\"; the command line wins (default\n"
      u"                          /etc/vantorel/server.conf, when it exists)\n"
      u"  --no-config             read no configuration file\n"
      u"  -h, --help              show this text\n"
      u"  --version               show the version\n"
      u"  --roles LIST            the parts this process runs: api, files, tunnel, separated by\n"
      u"                          commas (default all three); the parts of one service share\n"
      u"                          its --store\n"
      u"  --tunnel-id N           the catalogue id of this tunnel server when it runs without\n"
      u"                          the api role: it registers in the store and serves the\n"
      u"                          rooms the store gives it (default 1)\n"
      u"\n";
  text += TunnelOptions::usage();
  text += u"\n";
  text += ApiOptions::usage();
  return text;
}

bool ServerApp::_configure(CommandLine& commandLine, String* error) {
  ServerRoles roles;
  String value;
  // Without --roles, roles keeps its default-constructed value.
  if (commandLine.take(u"roles", &value) && !ServerRoles::parse(value, &roles, error)) return false;
  long long tunnelId = 1;
  // An absent --tunnel-id keeps 1. A given value must parse as a number and lie in 1..1000000, or
  // configuration fails.
  if (commandLine.take(u"tunnel-id", &value) &&
      (!FormText::number(value, &tunnelId) || tunnelId < 1 || tunnelId > 1000000)) {
    *error = u"--tunnel-id needs a number 1..1000000, not \"" + value + u"\"";
    return false;
  }
  TunnelOptions tunnel;
  if (!TunnelOptions::fromCommandLine(commandLine, &tunnel, error)) return false;
  ApiOptions web;
  // The API options are read after the tunnel options because ApiOptions::fromCommandLine takes
  // them as input.
  if (!ApiOptions::fromCommandLine(commandLine, tunnel, &web, error)) return false;
  if (web.enabled) {
    // Every room of the port range may have its host's agent bound at once, beside the
    // connections that have not bound yet (capped per address).
    tunnel.limits.sessions = std::max(
        tunnel.limits.sessions, web.roomPortLast - web.roomPortFirst + 1 + TunnelLimits().sessions);
  }
  if (roles.all()) {
    // One machine: the parts call each other in this process. Started in this order: the web
    // API hands out the tunnel's and the file server's ports.
    TunnelServer* tunnelServer = new TunnelServer(tunnel);
    // Each TunnelServer gets a thread of its own. It is added first, so it starts first and stops
    // last.
    addComponent(std::unique_ptr<ServerComponent>(tunnelServer), true);
    if (web.enabled) {
      FileServer* files = new FileServer(web.files);
      addComponent(std::unique_ptr<ServerComponent>(files), false);
      // The ApiServer keeps pointers to the tunnel and the file server. Stopping runs in reverse
      // order, so it stops before either of them.
      addComponent(std::unique_ptr<ServerComponent>(new ApiServer(web, tunnelServer, files)),
                   false);
    }
    return true;
  }
  // A part of a service spread over processes: they meet in the store.
  TunnelServer* tunnelServer = nullptr;
  if (roles.tunnel) {
    tunnelServer = new TunnelServer(tunnel);
    addComponent(std::unique_ptr<ServerComponent>(tunnelServer), true);
    // Without the api role it serves what the store assigns, unless it only serves its --room
    // rooms (the standalone tunnel).
    if (!roles.api && web.enabled) {
      TunnelSyncOptions sync;
      sync.store = web.storeTarget();
      sync.id = tunnelId;
      sync.publicHost = web.publicHost;
      sync.portFirst = web.roomPortFirst;
      sync.portLast = web.roomPortLast;
      addComponent(std::unique_ptr<ServerComponent>(new TunnelSync(sync, tunnelServer)), false);
    }
  }
  FileServer* files = nullptr;
  if (roles.files) {
    files = new FileServer(web.files);
    addComponent(std::unique_ptr<ServerComponent>(files), false);
  }
  // A role this process lacks leaves tunnelServer or files null for the ApiServer.
  if (roles.api)
    addComponent(std::unique_ptr<ServerComponent>(new ApiServer(web, tunnelServer, files)), false);
  return true;
}

int ServerApp::run(int argc, const char* const* argv) {
  // The configuration file's options join the command line's; the administration commands take
  // only the data folder and the store from it.
  const bool admin = argc >= 2 && AdminCommand::isCommand(argv[1]);
  // given skips argv[0]; it is put back when the arguments are rebuilt below.
  std::vector<std::string> given(argv + 1, argv + argc);
  std::vector<std::string> merged;
  std::string configError;
  std::vector<std::string> adminOptions;
  // For an administration command, only the options it accepts, out of data and store, are listed
  // for the configuration file to supply.
  for (const char* option : {"data", "store"}) {
    if (admin && AdminCommand::takesOption(argv[1], option)) adminOptions.push_back(option);
  }
  // A null list lets the configuration file supply every option.
  if (!ConfigFile::apply(given, admin ? &adminOptions : nullptr, &merged, &configError)) {
    ServerLog::error(u"vantorel-server: " + String::fromUtf8(configError) + u"\nTry --help.");
    return EXIT_USAGE;
  }
  // The rebuilt argv points into the strings of merged, which lives until run() returns.
  std::vector<const char*> mergedArgv = {argv[0]};
  for (const std::string& arg : merged) mergedArgv.push_back(arg.c_str());
  argc = static_cast<int>(mergedArgv.size());
  // A terminating null pointer follows the usual argv convention; argc was counted before it was
  // added.
  mergedArgv.push_back(nullptr);
  argv = mergedArgv.data();

  // Administration commands skip the option checks, component building and serving below.
  if (admin) return AdminCommand::run(argc, argv);
  CommandLine commandLine;
  String error;
  if (!commandLine.parse(argc, argv, Array<String>{u"help", u"h"}, &error)) {
    ServerLog::error(u"vantorel-server: " + error + u"\nTry --help.");
    return EXIT_USAGE;
  }
  if (commandLine.takeFlag(u"help") || commandLine.takeFlag(u"h")) {
    std::string text = usage().toStdString();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  }
  // A leftover word that is not an option is refused.
  if (!commandLine.subcommand().isEmpty()) {
    ServerLog::error(u"vantorel-server: unknown command " + commandLine.subcommand() +
                     u"\nTry --help.");
    return EXIT_USAGE;
  }
  if (!_configure(commandLine, &error)) {
    ServerLog::error(u"vantorel-server: " + error + u"\nTry --help.");
    return EXIT_USAGE;
  }
  // _configure takes every option it knows, so anything still untaken is unknown; only the first
  // one is reported.
  Array<String> unknown = commandLine.untaken();
  if (!unknown.isEmpty()) {
    ServerLog::error(u"vantorel-server: unknown option " + unknown.first() + u"\nTry --help.");
    return EXIT_USAGE;
  }

  // The handlers are installed only once all parsing has succeeded, so --help and usage errors
  // exit without them.
  installStopHandlers();
  core::DescriptorLimit::raise();
  return serve([] { return g_stopRequested != 0; });
}

void ServerApp::addComponent(std::unique_ptr<ServerComponent> component, bool ownThread) {
  Entry entry;
  // The thread gets the raw component pointer before the unique_ptr is moved away, because after
  // the move component is empty.
  if (ownThread) entry.thread.reset(new ComponentThread(component.get()));
  entry.component = std::move(component);
  m_components.push_back(std::move(entry));
}

int ServerApp::serve(const std::function<bool()>& stopRequested) {
  // A single selector serves every component that has no thread of its own.
  net::SocketEventSelector selector(ComponentThread::TICK_MS);
  int status = EXIT_OK;
  size_t started = 0;
  String error;
  // started ends as the number of components that did start. After a failure it points at the
  // failed one, so that one is not stopped.
  for (; started < m_components.size(); ++started) {
    Entry& entry = m_components[started];
    const bool ok =
        entry.thread ? entry.thread->start(&error) : entry.component->start(&selector, &error);
    if (!ok) {
      ServerLog::error(u"vantorel-server: " + entry.component->name() + u": " + error);
      status = EXIT_START_FAILED;
      break;
    }
  }
  if (status == EXIT_OK) {
    ServerLog::line(u"server", u"running; stop with Ctrl-C");
    while (!stopRequested()) {
      // Waits up to WAIT_MS for socket events, then updates every main-loop component whether or
      // not anything happened. The stop flag is checked once per pass.
      selector.select(ComponentThread::WAIT_MS);
      for (Entry& entry : m_components) {
        if (!entry.thread) entry.component->update();
      }
    }
    ServerLog::line(u"server", u"stopping");
  }
  // Reverse order: a component is stopped before those it was started after.
  while (started > 0) {
    Entry& entry = m_components[--started];
    if (entry.thread) {
      entry.thread->stop();
    } else {
      entry.component->stop();
    }
  }
  // Destroys the entries only after every one has stopped. Within an Entry, the thread member is
  // destroyed before the component, because members are destroyed in reverse declaration order.
  m_components.clear();
  return status;
}

}  // namespace server
}  // namespace gt
