// Parses a 1 MiB web API reply (an array of 5,000 room-like objects) and writes it back, and
// prints the throughput of each step in MB/s (of the reply's UTF-8 size).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/lang/Json.h"
#include "core/lang/JsonBuilder.h"
#include "core/lang/JsonParser.h"

using namespace gt::core;

namespace {

constexpr int kRooms = 5000;
constexpr size_t kTargetBytes = 1 << 20;

std::string room(int i, const std::string& padding) {
  char buf[1024];
  std::snprintf(buf, sizeof(buf),
                "{\"id\":%d,\"name\":\"房间%d\",\"owner\":{\"id\":%lld},\"version\":"
                "\"1.7.10\",\"domain\":\"t%d.vantorel.net\",\"port\":%d,\"players\":%d,"
                "\"locked\":%s,\"create_time\":%lld,\"delay\":%d.%d,\"note\":\"%s\"}",
                100000 + i, i, 5000000000LL + i, i % 7, 30000 + i % 5000, i % 10,
                (i % 3) ? "false" : "true", 1399360089LL + i, i % 300, i % 10, padding.c_str());
  return buf;
}

// extra objects get one more padding byte, so that the reply can hit a size exactly.
std::string reply(int paddingLength, int extra) {
  const std::string padding(static_cast<size_t>(paddingLength), 'x');
  const std::string longer = padding + "x";
  std::string text = "[";
  for (int i = 0; i < kRooms; ++i) {
    if (i) text += ",";
    text += room(i, i < extra ? longer : padding);
  }
  return text + "]";
}

template <class F>
double bestSeconds(int rounds, F step) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  // Pad each object so that the whole reply is as close to 1 MiB as whole bytes allow.
  const size_t bare = reply(0, 0).size();
  const size_t missing = bare < kTargetBytes ? kTargetBytes - bare : 0;
  const std::string utf8 =
      reply(static_cast<int>(missing / kRooms), static_cast<int>(missing % kRooms));
  const double mb = static_cast<double>(utf8.size()) / 1e6;
  std::printf("reply: %zu bytes, %d objects\n", utf8.size(), kRooms);

  const int rounds = 15;
  String text;
  const double decode = bestSeconds(rounds, [&] { text = String::fromUtf8(utf8); });

  // Each round parses into its own value, so that freeing the previous tree is not timed.
  std::vector<Any> results(rounds);
  int round = 0;
  const double parse = bestSeconds(rounds, [&] {
    JsonParser parser;
    parser.open(text);
    if (!parser.parse(&results[round++])) std::printf("parse failed\n");
  });
  const Any& value = results.back();
  if (!value.is<Array<Any>>() || value.as<Array<Any>>().count() != kRooms) {
    std::printf("unexpected parse result\n");
    return 1;
  }

  String written;
  const double write = bestSeconds(rounds, [&] {
    JsonBuilder builder;
    builder.begin(false);
    if (!builder.write(value, &written)) std::printf("write failed\n");
  });
  std::string out;
  const double encode = bestSeconds(rounds, [&] { out = written.toStdString(); });

  std::printf("UTF-8 decode : %8.1f MB/s\n", mb / decode);
  std::printf("parse        : %8.1f MB/s  (%.2f ms)\n", mb / parse, parse * 1e3);
  std::printf("write        : %8.1f MB/s  (%.2f ms, %zu bytes out)\n", mb / write, write * 1e3,
              out.size());
  std::printf("UTF-8 encode : %8.1f MB/s\n", mb / encode);
  std::printf("parse incl. decode: %.1f MB/s, write incl. encode: %.1f MB/s\n",
              mb / (decode + parse), mb / (write + encode));
  return 0;
}
