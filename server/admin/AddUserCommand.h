#pragma once
// The operator command "adduser" creates an account with a password and nick (the data folder is
// made when missing).

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class AddUserCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
