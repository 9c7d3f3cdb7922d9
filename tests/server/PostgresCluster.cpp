#include "tests/server/PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "server/store/PostgresConnection.h"
#include "tests/server/E2eSupport.h"

namespace pgtest {

namespace {

const char* const USER = "vantorel";

}  // namespace

PostgresCluster::~PostgresCluster() {
  destroy();
}

std::string PostgresCluster::binaries() {
  for (const char* version : {"17", "16", "15", "14", "13"}) {
    const std::string dir = std::string("/usr/lib/postgresql/") + version + "/bin";
    if (access((dir + "/initdb").c_str(), X_OK) == 0 &&
        access((dir + "/pg_ctl").c_str(), X_OK) == 0)
      return dir;
  }
  return std::string();
}

int PostgresCluster::_run(const std::string& program, const std::vector<std::string>& args,
                          int timeoutMs) {
  std::vector<std::string> argv = {m_bin + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = m_dir + "/" + program + ".out";
  // Everything the child needs is made before fork(): only exec's own calls after it.
  // PostgreSQL refuses to run as root: the cluster belongs to the postgres account then.
  const bool drop = geteuid() == 0;
  const passwd* owner = drop ? getpwnam("postgres") : nullptr;
  if (drop && !owner) return -1;
  const uid_t uid = owner ? owner->pw_uid : 0;
  const gid_t gid = owner ? owner->pw_gid : 0;
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(&arg[0]);
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    execv(raw[0], raw.data());
    _exit(127);
  }
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool PostgresCluster::start(std::string* error) {
  m_bin = binaries();
  if (m_bin.empty()) {
    *error = "PostgreSQL's programs are not installed (scripts/setup installs them)";
    return false;
  }
  char pattern[] = "/tmp/vantorel-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "cannot make a temporary folder";
    return false;
  }
  m_dir = pattern;
  if (geteuid() == 0) {
    const passwd* owner = getpwnam("postgres");
    if (!owner || chown(m_dir.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      *error = "no postgres account to own the test cluster";
      return false;
    }
  }
  std::random_device random;
  std::string password;
  for (int i = 0; i < 24; ++i) password += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
  {
    std::ofstream file(m_dir + "/pw");
    file << password << "\n";
  }
  if (geteuid() == 0) {
    const passwd* owner = getpwnam("postgres");
    if (chown((m_dir + "/pw").c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      *error = "cannot hand the password file to postgres";
      return false;
    }
  }
  chmod((m_dir + "/pw").c_str(), 0600);
  if (_run("initdb",
           {"-D", m_dir + "/data", "-U", USER, "-A", "scram-sha-256", "--pwfile=" + m_dir + "/pw",
            "-E", "UTF8", "--no-locale", "--no-sync"},
           120000) != 0) {
    *error = "initdb failed; see " + m_dir + "/initdb.out";
    return false;
  }
  unlink((m_dir + "/pw").c_str());
  setenv("VANTOREL_STORE_PASSWORD", password.c_str(), 1);
  m_port = e2e::freeTcpPort();
  if (!startServer()) {
    *error = "the test cluster did not start; see " + m_dir + "/pg_ctl.out and " + m_dir + "/log";
    return false;
  }
  return true;
}

bool PostgresCluster::startServer() {
  // fsync off: a test cluster need not survive a power cut. The server's options travel as one
  // argument of pg_ctl.
  const std::string options = "-p " + std::to_string(m_port) + " -k " + m_dir +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=40";
  m_running =
      _run("pg_ctl",
           {"-o", options, "-D", m_dir + "/data", "-l", m_dir + "/log", "-w", "-t", "60", "start"},
           90000) == 0;
  return m_running;
}

bool PostgresCluster::stopServer() {
  if (!m_running) return true;
  m_running =
      _run("pg_ctl", {"-D", m_dir + "/data", "-m", "fast", "-w", "-t", "30", "stop"}, 60000) != 0;
  return !m_running;
}

void PostgresCluster::destroy() {
  if (m_dir.empty()) return;
  if (m_running)
    _run("pg_ctl", {"-D", m_dir + "/data", "-m", "immediate", "-w", "-t", "30", "stop"}, 60000);
  m_running = false;
  const std::string dir = m_dir;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/rm", "rm", "-rf", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
  m_dir.clear();
}

std::string PostgresCluster::address(const std::string& database) const {
  return std::string("postgresql://") + USER + "@127.0.0.1:" + std::to_string(m_port) + "/" +
         database;
}

std::string PostgresCluster::createDatabase(const std::string& name, std::string* error) {
  gt::server::PostgresConnection admin;
  gt::core::String why;
  if (!admin.open(gt::core::String::fromUtf8(address("postgres")), &why)) {
    *error = why.toStdString();
    return std::string();
  }
  if (!admin.exec(("CREATE DATABASE " + name).c_str())) {
    *error = admin.lastError().toStdString();
    return std::string();
  }
  return address(name);
}

}  // namespace pgtest
