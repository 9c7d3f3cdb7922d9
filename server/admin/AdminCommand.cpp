/*
 * Dispatches the one-shot subcommands. A table pairs each command's Syntax with its run function,
 * and lookups match argv[1] against the syntax names. run() parses the remaining arguments with
 * that syntax before handing them on. A parse error is reported with the command's usage and exit
 * status 2.
 */
#include "server/admin/AdminCommand.h"

#include <cstring>

#include "server/admin/AddUserCommand.h"
#include "server/admin/AdminArguments.h"
#include "server/admin/AnnounceCommand.h"
#include "server/admin/BotRoomsCommand.h"
#include "server/admin/GiveCommand.h"
#include "server/admin/MakeIndexCommand.h"
#include "server/admin/SayCommand.h"

namespace gt {
namespace server {

using core::String;

namespace {

struct Entry {
  const AdminArguments::Syntax* syntax;
  int (*run)(const AdminArguments& args);
};

// One command per file; a new one is added here.
const Entry COMMANDS[] = {
    {&AddUserCommand::SYNTAX, &AddUserCommand::run},
    {&MakeIndexCommand::SYNTAX, &MakeIndexCommand::run},
    {&GiveCommand::SYNTAX, &GiveCommand::run},
    {&SayCommand::SYNTAX, &SayCommand::run},
    {&AnnounceCommand::SYNTAX, &AnnounceCommand::run},
    {&BotRoomsCommand::SYNTAX, &BotRoomsCommand::run},
};

const Entry* findCommand(const char* name) {
  // A null name, which run() passes when argc is below 2, matches nothing.
  if (!name) return nullptr;
  for (const Entry& entry : COMMANDS) {
    if (std::strcmp(entry.syntax->name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

bool AdminCommand::isCommand(const char* name) {
  return findCommand(name) != nullptr;
}

bool AdminCommand::takesOption(const char* name, const char* option) {
  const Entry* entry = findCommand(name);
  // Only options that take a value count here; flags such as announce's --clear do not.
  return entry && entry->syntax->valued.contains(String::fromUtf8(option));
}

int AdminCommand::run(int argc, const char* const* argv) {
  const Entry* entry = findCommand(argc >= 2 ? argv[1] : nullptr);
  // An unknown or missing command returns 2 without printing anything.
  if (!entry) return AdminArguments::EXIT_USAGE;
  AdminArguments args;
  String error;
  if (!args.parse(*entry->syntax, argc, argv, &error)) return args.usageError(error);
  return entry->run(args);
}

}  // namespace server
}  // namespace gt
