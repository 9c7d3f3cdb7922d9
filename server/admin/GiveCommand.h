#pragma once
// The operator command "give" adds coins and cards to an account (negative counts take away;
// nothing falls below zero) and prints what it holds then.

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class GiveCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
