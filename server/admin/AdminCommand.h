#pragma once
// The subcommands of vantorel-server that do one job and exit: "adduser" creates an account in
// the data folder's database, "make-index" writes a folder's index.json for the upgrade helper,
// and the operator's commands "give" (coins and cards), "say" (a global chat message),
// "announce" and "bot-rooms" (a demonstration hall) change the database of a server that may be
// running: it reads them from there on every request, so they show without a restart.

#include "core/lang/String.h"

namespace gt {
namespace server {

class AdminCommand {
 public:
  static bool isCommand(const char* name);
  // Whether the command takes the option "--option VALUE" (option without the dashes).
  static bool takesOption(const char* name, const char* option);
  // Runs argv[1] with the arguments after it; the exit status (0 done, 1 the job failed, 2 bad
  // arguments), messages on standard output or error.
  static int run(int argc, const char* const* argv);
};

}  // namespace server
}  // namespace gt
