// vantorel-server: the reference service (tunnel server, web API, file server).
#include <string>

#include "core/lang/CrashHandler.h"
#include "core/lang/ProgramInfo.h"
#include "server/app/ServerApp.h"

int main(int argc, char** argv) {
  const std::string usage = gt::server::ServerApp::usage().toStdString();
  int answered = 0;
  if (gt::core::ProgramInfo::answer(argc, argv, "vantorel-server", usage.c_str(), &answered))
    return answered;
  gt::core::CrashHandler::install();
  gt::server::ServerApp app;
  return app.run(argc, argv);
}
