#pragma once

#include <cstdint>

namespace gt {
namespace core {

// The program's own pseudo-random generator (an LCG modulo 2^31 - 1). A value owned by one
// thread; not shared between threads.
class Random {
 public:
  // Seeded from the runtime library's generator, which every thread seeds at its start.
  Random();
  explicit Random(int32_t state) : m_state(state) {}
  virtual ~Random() = default;

  // The next state, 0..2147483646.
  int32_t next();
  // next() mod n; n <= 0 gives 0 without stepping.
  int32_t next(int32_t n);
  // Two steps s1, s2 giving s1 * 2^32 + s2.
  long long next64();

  int32_t state() const { return m_state; }

 private:
  int32_t m_state;
};

}  // namespace core
}  // namespace gt
