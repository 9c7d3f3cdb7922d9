// vantorel-relay: host or join a room without the desktop client.
#include "server/relay/RelayCommand.h"

int main(int argc, char** argv) {
  gt::server::RelayCommand command;
  return command.run(argc, argv);
}
