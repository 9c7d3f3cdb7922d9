// The generator's exact sequence: callers (and saved values) depend on it step for step.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/lang/Random.h"

using gt::core::Random;

TEST(Random, StepsFromKnownStates) {
  Random one(1);
  // State 1 gives 48271 + 17517 = 65788, which is below the modulus, so no reduction happens.
  EXPECT_EQ(one.next(), 65788);
  Random zero(0);
  EXPECT_EQ(zero.next(), 17517);
  EXPECT_EQ(zero.state(), 17517);
}

TEST(Random, StepMatchesPlainModularFormula) {
  // Schrage's decomposition must equal (48271 * x + 17517) mod (2^31 - 1) computed in 64 bits.
  const long long m = 2147483647;
  // 44488 is 2147483647 / 48271 rounded down, the split point of Schrage's method, so 44487 to
  // 44489 sit on both sides of it; the last two are the largest states below the modulus.
  const int32_t states[] = {0,     1,     2,          44487,      44488,
                            44489, 65788, 1000000007, 2147483645, 2147483646};
  for (int32_t s : states) {
    Random r(s);
    EXPECT_EQ(r.next(), (48271LL * s + 17517) % m) << s;
  }
  Random r(12345);
  long long x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = (48271 * x + 17517) % m;
    ASSERT_EQ(r.next(), x) << "step " << i;
  }
}

TEST(Random, NextBelowBound) {
  Random r(1);
  EXPECT_EQ(r.next(0), 0);
  EXPECT_EQ(r.next(-7), 0);
  EXPECT_EQ(r.state(), 1);  // no step for a bound <= 0
  EXPECT_EQ(r.next(1000), 65788 % 1000);
  EXPECT_EQ(r.next(1), 0);
}

TEST(Random, Next64CombinesTwoSteps) {
  Random a(1);
  Random b(1);
  const long long s1 = b.next();
  const long long s2 = b.next();
  // The first step fills the high 32 bits and the second the low ones, and both advance the state.
  EXPECT_EQ(a.next64(), s1 * 4294967296LL + s2);
  EXPECT_EQ(a.state(), b.state());
}

// Seeding draws on std::rand, so equal std::srand seeds give equal states, all within [0, 2^31 -
// 1).
TEST(Random, DefaultSeedComesFromRuntimeGenerator) {
  std::srand(42);
  Random a;
  std::srand(42);
  Random b;
  EXPECT_EQ(a.state(), b.state());
  EXPECT_GE(a.state(), 0);
  EXPECT_LT(a.state(), 2147483647);
  std::srand(43);
  Random c;
  EXPECT_NE(a.state(), c.state());
}
