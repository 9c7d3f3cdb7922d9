#pragma once
// The operator command "bot-rooms" replaces the demonstration rooms of made-up players.

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class BotRoomsCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
