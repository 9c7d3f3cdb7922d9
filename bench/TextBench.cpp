// Throughput of the text and message primitives on the relay's hot path: the tunnel message
// codec on 16 KiB payloads, UTF-8 decode/encode of mixed text, and String building.
#include <chrono>
#include <cstdio>

#include "core/lang/DictionaryCodec.h"
#include "core/lang/String.h"
#include "core/lang/Utf8.h"

using namespace gt::core;

namespace {

template <class F>
double secondsFor(int rounds, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

volatile int g_sink;  // keeps the work observable

}  // namespace

int main() {
  // A "channel_send"-like message: a few short fields and one 16 KiB payload.
  Dictionary<Binary> message;
  message[u"type"] = Binary("channel_send");
  message[u"channel_id"] = Binary("123456789");
  message[u"data"] = Binary(16384, 0x5A);
  const Binary encoded = DictionaryCodec::encode(message);
  const int rounds = 20000;
  double enc = secondsFor(rounds, [&] { g_sink = DictionaryCodec::encode(message).length(); });
  double dec = secondsFor(rounds, [&] {
    Dictionary<Binary> out;
    g_sink = DictionaryCodec::decode(encoded, out) ? out.count() : -1;
  });
  double mb = static_cast<double>(encoded.length()) * rounds / 1e6;
  std::printf(
      "dictionary codec, %d-byte messages: encode %.0f MB/s (%.0f msg/s), decode %.0f MB/s "
      "(%.0f msg/s)\n",
      encoded.length(), mb / enc, rounds / enc, mb / dec, rounds / dec);

  // 1 MiB of mixed ASCII and CJK UTF-8.
  Binary utf8;
  while (utf8.length() < (1 << 20)) utf8.append("room \xE6\x88\xBF\xE9\x97\xB4 player 1.7.10 ");
  const String text = String::fromUtf8(utf8);
  const int textRounds = 100;
  double d8 = secondsFor(textRounds, [&] { g_sink = Utf8::decode(utf8).length(); });
  double e8 = secondsFor(textRounds, [&] { g_sink = Utf8::encode(text).length(); });
  double textMb = static_cast<double>(utf8.length()) * textRounds / 1e6;
  std::printf("UTF-8, 1 MiB mixed text: decode %.0f MB/s, encode %.0f MB/s\n", textMb / d8,
              textMb / e8);

  double build = secondsFor(textRounds, [&] {
    String s;
    for (int i = 0; i < 100000; ++i) s.append(u"key=").append(String::valueOf(i)).append(u'&');
    g_sink = s.length();
  });
  std::printf("String building: %.1f M appends/s\n", 300000.0 * textRounds / build / 1e6);
  return 0;
}
