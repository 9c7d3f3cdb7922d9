// vantorel-server: the reference service (tunnel server, web API, file server).
#include "server/app/ServerApp.h"

int main(int argc, char** argv) {
  gt::server::ServerApp app;
  return app.run(argc, argv);
}
