/*
 * Runs make-index. It takes exactly one folder, has FileServer write that folder's index.json and
 * logs the path written; no data folder or store is opened.
 */
#include "server/admin/MakeIndexCommand.h"

#include "server/base/ServerLog.h"
#include "server/files/FileServer.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

const AdminArguments::Syntax MakeIndexCommand::SYNTAX = {
    "make-index", u"usage: vantorel-server make-index DIR", {}, {}};

int MakeIndexCommand::run(const AdminArguments& args) {
  if (args.words().count() != 1) return args.usageError(u"needs one folder");
  String error;
  if (!FileServer::makeIndex(args.words()[0], &error)) return args.failure(error);
  // The logged path is built from the argument text with "/index.json" appended as is.
  ServerLog::line(u"make-index", u"wrote " + args.words()[0] + u"/index.json");
  return AdminArguments::EXIT_OK;
}

}  // namespace server
}  // namespace gt
