#pragma once
// The operator command "make-index" writes a folder's index.json for the upgrade helper.

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class MakeIndexCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
