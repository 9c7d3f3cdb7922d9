#pragma once
// The operator command "say" sends a global chat message from the service (sender 系统 unless
// --nick).

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class SayCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
