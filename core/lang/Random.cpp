#include "core/lang/Random.h"

#include <cstdlib>

namespace gt {
namespace core {

Random::Random() {
  // rand() reaches 2^31 - 1 here (not 32767), so the sum is formed in 64 bits to stay defined.
  const long long a = std::rand() % 32767;
  const long long b = std::rand();
  m_state = static_cast<int32_t>((a * (2147483647 / 32767) + b) % 2147483647);
}

int32_t Random::next() {
  // Schrage's decomposition of 48271 * x mod (2^31 - 1); the products fit in 32 bits for every
  // state the generator produces, 64-bit intermediates keep odd seeds defined as well.
  const long long x = m_state;
  const long long t = 48271 * (x % 44488) - 3399 * (x / 44488);
  long long y = static_cast<int32_t>(static_cast<uint32_t>(t + 17517));
  if (y < 0) y = static_cast<int32_t>(static_cast<uint32_t>(y + 2147483647));
  m_state = static_cast<int32_t>(y);
  return m_state;
}

int32_t Random::next(int32_t n) {
  if (n <= 0) return 0;
  return next() % n;
}

long long Random::next64() {
  const unsigned long long s1 = static_cast<uint32_t>(next());
  const unsigned long long s2 = static_cast<uint32_t>(next());
  return static_cast<long long>((s1 << 32) + s2);
}

}  // namespace core
}  // namespace gt
