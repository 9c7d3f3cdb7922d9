// vantorel-server: the reference service (tunnel server, web API, file server).
#include "core/lang/CrashHandler.h"
#include "server/app/ServerApp.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
  gt::server::ServerApp app;
  return app.run(argc, argv);
}
