// vantorel-relay: host or join a room without the desktop client.
#include "core/lang/CrashHandler.h"
#include "server/relay/RelayCommand.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
  gt::server::RelayCommand command;
  return command.run(argc, argv);
}
