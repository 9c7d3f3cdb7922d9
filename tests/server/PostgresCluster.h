#pragma once
// A private PostgreSQL cluster for the tests: made with initdb under a temporary folder, owned
// by an unprivileged user (the "postgres" account when the tests run as root), listening on a
// free loopback port with password authentication, and removed again at the end. Test code only;
// every wait is bounded.

#include <string>
#include <vector>

namespace pgtest {

class PostgresCluster {
 public:
  PostgresCluster() = default;
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // The folder of PostgreSQL's programs (initdb, pg_ctl); empty when they are not installed.
  static std::string binaries();

  // Makes and starts the cluster; false with a message. Sets VANTOREL_STORE_PASSWORD for this
  // process, so that the store connects with the cluster's password.
  bool start(std::string* error);
  // Stops the server (fast), keeping the files; start() is not needed to run it again.
  bool stopServer();
  bool startServer();
  void destroy();

  int port() const { return m_port; }
  // The store address of a database of the cluster.
  std::string address(const std::string& database) const;
  // Makes an empty database; its address, or empty on failure.
  std::string createDatabase(const std::string& name, std::string* error);

 private:
  // Runs a PostgreSQL program as the cluster's owner; its exit status, -1 when it did not end
  // within timeoutMs.
  int _run(const std::string& program, const std::vector<std::string>& args, int timeoutMs);

  std::string m_dir;
  std::string m_bin;
  int m_port = 0;
  bool m_running = false;
};

}  // namespace pgtest
