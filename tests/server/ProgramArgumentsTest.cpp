// Command lines of vantorel-server and vantorel-relay: help, bad arguments and ports that
// cannot be had end with the documented statuses and a message, never a hang.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/server/E2eSupport.h"

namespace e2e {
namespace {

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
  const char* output;  // expected in the output
};

// Runs the program to its end (bounded) and returns its status.
int runToEnd(const Case& c, std::string* output) {
  Child child;
  if (!child.start(programPath(c.program), c.args)) return -1;
  waitUntil([&] { return !child.isRunning(); }, 10000);
  int status = child.stop(SIGKILL, 1000);
  *output = child.output();
  return status;
}

TEST(ProgramArgumentsTest, StatusesAndMessages) {
  // A port held by this test, so that listening on it must fail.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  ASSERT_EQ(0, listen(holder, 1));
  socklen_t len = sizeof(addr);
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string taken = std::to_string(ntohs(addr.sin_port));

  const Case cases[] = {
      {"server help", "vantorel-server", {"--help"}, 0, "--room KEY=PORT"},
      {"server unknown option", "vantorel-server", {"--bogus", "1"}, 2, "--bogus"},
      {"server bad port", "vantorel-server", {"--tunnel-port", "70000"}, 2, "--tunnel-port"},
      {"server bad room", "vantorel-server", {"--room", "nokey"}, 2, "--room"},
      {"server room port zero", "vantorel-server", {"--room", "k=0"}, 2, "--room"},
      {"server bad room kind", "vantorel-server", {"--room", "k=5000/sctp"}, 2, "--room"},
      {"server duplicate key",
       "vantorel-server",
       {"--room", "k=5000", "--room", "k=5001"},
       2,
       "twice"},
      {"server unknown command", "vantorel-server", {"frobnicate"}, 2, "frobnicate"},
      {"server demo game missing",
       "vantorel-server",
       {"--demo-game", "/no/such/vantorel-demo-game"},
       2,
       "--demo-game"},
      {"server tunnel port taken",
       "vantorel-server",
       {"--address", "127.0.0.1", "--tunnel-port", taken},
       1,
       "cannot listen"},
      {"server room port taken",
       "vantorel-server",
       {"--address", "127.0.0.1", "--tunnel-port", "0", "--room", "k=" + taken},
       1,
       "cannot listen"},
      {"server unknown role", "vantorel-server", {"--roles", "api,relay"}, 2, "--roles"},
      {"server role twice", "vantorel-server", {"--roles", "api,api"}, 2, "--roles"},
      {"server no role", "vantorel-server", {"--roles", ""}, 2, "--roles"},
      {"server bad tunnel id", "vantorel-server", {"--tunnel-id", "0"}, 2, "--tunnel-id"},
      {"server store not postgresql",
       "vantorel-server",
       {"--store", "mysql://x@127.0.0.1/v"},
       2,
       "postgresql://"},
      {"server store with a password",
       "vantorel-server",
       {"--roles", "api", "--address", "127.0.0.1", "--api-port", "0", "--store",
        "postgresql://u:secret@127.0.0.1:1/v"},
       1,
       "VANTOREL_STORE_PASSWORD"},
      {"give store not postgresql",
       "vantorel-server",
       {"give", "alice", "--coins", "1", "--store", "/tmp/x.sqlite3"},
       2,
       "postgresql://"},
      {"give without a change", "vantorel-server", {"give", "alice"}, 2, "--coins or --card"},
      {"give without a name", "vantorel-server", {"give", "--coins", "1"}, 2, "usage:"},
      {"give unknown card",
       "vantorel-server",
       {"give", "alice", "--card", "gold_card=1"},
       2,
       "KIND=N"},
      {"give card without count",
       "vantorel-server",
       {"give", "alice", "--card", "room_join_card"},
       2,
       "KIND=N"},
      {"give bad coins", "vantorel-server", {"give", "alice", "--coins", "1e3"}, 2, "--coins"},
      {"give option of another command",
       "vantorel-server",
       {"give", "alice", "--coins", "1", "--url", "x"},
       2,
       "--url"},
      {"give missing data folder",
       "vantorel-server",
       {"give", "alice", "--coins", "1", "--data", "/nonexistent/vantorel"},
       1,
       "no data folder"},
      {"say nothing", "vantorel-server", {"say"}, 2, "TEXT"},
      {"say two words", "vantorel-server", {"say", "a", "b"}, 2, "TEXT"},
      {"say missing data folder",
       "vantorel-server",
       {"say", "hello", "--data", "/nonexistent/vantorel"},
       1,
       "no data folder"},
      {"announce bad colour",
       "vantorel-server",
       {"announce", "title", "--color", "#12345"},
       2,
       "colour"},
      {"announce bad link",
       "vantorel-server",
       {"announce", "title", "--url", "file:///etc/passwd"},
       2,
       "http://"},
      {"announce clear with a title",
       "vantorel-server",
       {"announce", "title", "--clear"},
       2,
       "--clear"},
      {"announce flag with a value", "vantorel-server", {"announce", "--clear=1"}, 2, "no value"},
      {"bot rooms too many", "vantorel-server", {"bot-rooms", "--count", "201"}, 2, "--count"},
      {"bot rooms bad count", "vantorel-server", {"bot-rooms", "--count", "x"}, 2, "--count"},
      {"bot rooms stray word", "vantorel-server", {"bot-rooms", "20"}, 2, "unexpected 20"},
      {"bot rooms missing data folder",
       "vantorel-server",
       {"bot-rooms", "--data", "/nonexistent/vantorel"},
       1,
       "no data folder"},
      {"relay help", "vantorel-relay", {"--help"}, 0, "vantorel-relay guest"},
      {"relay no mode", "vantorel-relay", {}, 2, "host or guest"},
      {"relay unknown mode", "vantorel-relay", {"serve"}, 2, "serve"},
      {"host without key",
       "vantorel-relay",
       {"host", "--server", "127.0.0.1:7001", "--target-port", "25565"},
       2,
       "--key"},
      {"host bad server",
       "vantorel-relay",
       {"host", "--server", "127.0.0.1", "--key", "k", "--target-port", "25565"},
       2,
       "--server"},
      {"host bad target port",
       "vantorel-relay",
       {"host", "--server", "127.0.0.1:7001", "--key", "k", "--target-port", "x"},
       2,
       "--target-port"},
      {"host bad protocol",
       "vantorel-relay",
       {"host", "--server", "a:1", "--key", "k", "--target-port", "1", "--protocol", "SCTP"},
       2,
       "--protocol"},
      {"guest without target", "vantorel-relay", {"guest"}, 2, "--target"},
      {"guest option of host",
       "vantorel-relay",
       {"guest", "--target", "127.0.0.1:1", "--key", "k"},
       2,
       "--key"},
      {"guest bad listen",
       "vantorel-relay",
       {"guest", "--target", "127.0.0.1:1", "--listen", "localhost:25501"},
       2,
       "--listen"},
      {"guest listen taken",
       "vantorel-relay",
       {"guest", "--target", "127.0.0.1:1", "--listen", "127.0.0.1:" + taken},
       1,
       "cannot listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    EXPECT_EQ(c.status, runToEnd(c, &output)) << output;
    EXPECT_NE(std::string::npos, output.find(c.output)) << output;
  }
  close(holder);
}

}  // namespace
}  // namespace e2e
