#include "server/app/ServerApp.h"

#include <signal.h>

#include "core/lang/DescriptorLimit.h"
#include "net/socket/SocketEventSelector.h"
#include "server/api/AdminCommand.h"
#include "server/api/ApiOptions.h"
#include "server/api/ApiServer.h"
#include "server/app/ServerLog.h"
#include "server/files/FileServer.h"
#include "server/tunnel/TunnelOptions.h"
#include "server/tunnel/TunnelServer.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

volatile sig_atomic_t g_stopRequested = 0;

void onStopSignal(int) {
  g_stopRequested = 1;
}

void installStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

String ServerApp::usage() {
  String text =
      u"Usage: vantorel-server [options]\n"
      u"Runs the Vantorel reference service until SIGINT or SIGTERM.\n"
      u"\n"
      u"General options:\n"
      u"  --help                  show this text\n"
      u"\n";
  text += TunnelOptions::usage();
  text += u"\n";
  text += ApiOptions::usage();
  return text;
}

bool ServerApp::_configure(CommandLine& commandLine, String* error) {
  TunnelOptions tunnel;
  if (!TunnelOptions::fromCommandLine(commandLine, &tunnel, error)) return false;
  ApiOptions web;
  if (!ApiOptions::fromCommandLine(commandLine, tunnel, &web, error)) return false;
  // Started in this order: the web API hands out the tunnel's and the file server's ports.
  TunnelServer* tunnelServer = new TunnelServer(tunnel);
  m_components.emplace_back(tunnelServer);
  if (web.enabled) {
    FileServer* files = new FileServer(web.files);
    m_components.emplace_back(files);
    m_components.emplace_back(new ApiServer(web, tunnelServer, files));
  }
  return true;
}

int ServerApp::run(int argc, const char* const* argv) {
  if (argc >= 2 && AdminCommand::isCommand(argv[1])) return AdminCommand::run(argc, argv);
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
  if (!commandLine.subcommand().isEmpty()) {
    ServerLog::error(u"vantorel-server: unknown command " + commandLine.subcommand() +
                     u"\nTry --help.");
    return EXIT_USAGE;
  }
  if (!_configure(commandLine, &error)) {
    ServerLog::error(u"vantorel-server: " + error + u"\nTry --help.");
    return EXIT_USAGE;
  }
  Array<String> unknown = commandLine.untaken();
  if (!unknown.isEmpty()) {
    ServerLog::error(u"vantorel-server: unknown option " + unknown.first() + u"\nTry --help.");
    return EXIT_USAGE;
  }

  installStopHandlers();
  core::DescriptorLimit::raise();
  net::SocketEventSelector selector(1000);
  int status = EXIT_OK;
  size_t started = 0;
  for (; started < m_components.size(); ++started) {
    if (!m_components[started]->start(&selector, &error)) {
      ServerLog::error(u"vantorel-server: " + m_components[started]->name() + u": " + error);
      status = EXIT_START_FAILED;
      break;
    }
  }
  if (status == EXIT_OK) {
    ServerLog::line(u"server", u"running; stop with Ctrl-C");
    while (!g_stopRequested) {
      selector.select(200);
      for (auto& component : m_components) component->update();
    }
    ServerLog::line(u"server", u"stopping");
  }
  while (started > 0) m_components[--started]->stop();
  m_components.clear();
  return status;
}

}  // namespace server
}  // namespace gt
