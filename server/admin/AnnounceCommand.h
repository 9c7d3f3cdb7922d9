#pragma once
// The operator command "announce" publishes an announcement, or removes the published ones with
// --clear.

#include "server/admin/AdminArguments.h"

namespace gt {
namespace server {

class AnnounceCommand {
 public:
  static const AdminArguments::Syntax SYNTAX;
  // The exit status (AdminArguments::EXIT_*).
  static int run(const AdminArguments& args);
};

}  // namespace server
}  // namespace gt
