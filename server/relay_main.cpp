// vantorel-relay: host or join a room without the desktop client.
#include <string>

#include "core/lang/CrashHandler.h"
#include "core/lang/ProgramInfo.h"
#include "server/relay/RelayCommand.h"
#include "server/relay/RelayOptions.h"

// When ProgramInfo::answer handles the run by itself, its exit code comes back in answered; only
// otherwise is the crash handler installed and the relay started.
int main(int argc, char** argv) {
  const std::string usage = gt::server::RelayOptions::usage().toStdString();
  int answered = 0;
  if (gt::core::ProgramInfo::answer(argc, argv, "vantorel-relay", usage.c_str(), &answered))
    return answered;
  gt::core::CrashHandler::install();
  gt::server::RelayCommand command;
  return command.run(argc, argv);
}
