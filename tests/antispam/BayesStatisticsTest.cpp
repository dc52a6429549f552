#include "antispam/BayesStatistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 1 - e^-x * sum_{i<m} x^i / i!: P(m, x) for a whole m, in long double.
double ClosedFormP(int m, double x) {
  long double term = 1, sum = 0;
  for (int i = 0; i < m; ++i) {
    if (i > 0) term *= static_cast<long double>(x) / i;
    sum += term;
  }
  return static_cast<double>(1 - std::exp(-static_cast<long double>(x)) * sum);
}

TEST(BayesStatistics, LogGammaMatchesPublishedValues) {
  const double kPi = 3.14159265358979323846;
  struct Case {
    double x, expected;
  } cases[] = {
      {0.5, 0.5 * std::log(kPi)},                     // Gamma(1/2) = sqrt(pi)
      {1, 0},
      {2, 0},
      {3, std::log(2.0)},
      {10, std::log(362880.0)},
      {100, 359.13420536957540},                       // ln 99!
      {-0.5, std::log(2 * std::sqrt(kPi))},           // Gamma(-1/2) = -2 sqrt(pi)
      {-2.5, std::log(8 * std::sqrt(kPi) / 15)},      // |Gamma(-5/2)| = 8 sqrt(pi) / 15
      {1e-5, 11.512919692895824},                      // near the pole at 0
      {34.5, 86.813970941781081},                      // either side of the Stirling bound
      {200.25, 859.25778022254880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(LogGamma(c.x), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
  }
  // The poles and the far end give 0.
  for (double pole : {0.0, -1.0, -3.0, -40.0, 2e36}) EXPECT_EQ(LogGamma(pole), 0) << pole;
}

TEST(BayesStatistics, IncompleteGammaMatchesClosedForms) {
  struct Case {
    double a, x, expected;
  } cases[] = {
      {1, 0.5, 1 - std::exp(-0.5)},
      {1, 3, 1 - std::exp(-3.0)},                      // continued-fraction side
      {0.5, 2, std::erf(std::sqrt(2.0))},
      {0.5, 0.1, std::erf(std::sqrt(0.1))},
      {3, 2.5, ClosedFormP(3, 2.5)},
      {5, 5, ClosedFormP(5, 5)},                       // x = a: series side
      {10, 12, ClosedFormP(10, 12)},
      {150, 140, ClosedFormP(150, 140)},
      {150, 170, ClosedFormP(150, 170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " x=" << c.x);
    EXPECT_NEAR(IncompleteGamma(c.a, c.x), c.expected, 1e-6);
    EXPECT_NEAR(IncompleteGammaComplement(c.a, c.x), 1 - c.expected, 1e-6);
  }
}

TEST(BayesStatistics, ChiSquareMatchesTheTables) {
  // Upper 5 % and 1 % points of the chi-square distribution.
  struct Case {
    double k, x, cdf;
  } cases[] = {
      {1, 3.841, 0.95}, {2, 5.991, 0.95}, {10, 18.307, 0.95}, {100, 124.342, 0.95},
      {2, 9.210, 0.99}, {10, 23.209, 0.99}, {30, 50.892, 0.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " x=" << c.x);
    EXPECT_NEAR(ChiSquareCdf(c.k, c.x), c.cdf, 1e-4);
  }
  // With 300 degrees of freedom (150 words) against the closed form.
  for (double x : {250.0, 300.0, 360.0}) EXPECT_NEAR(ChiSquareCdf(300, x), ClosedFormP(150, x / 2), 1e-6) << x;
}

TEST(BayesStatistics, SinglePrecisionCutOffsAndDomain) {
  // a ln x - x - ln Gamma(a) = -104.9: below the cut-off the series gives 0
  // although the true value (about 1e-47) is not.
  EXPECT_EQ(IncompleteGamma(10, 0.0001), 0);
  // -81.9: above it, a tiny but positive value.
  EXPECT_GT(IncompleteGamma(10, 0.001), 0);
  EXPECT_LT(IncompleteGamma(10, 0.001), 1e-35);
  // The same on the continued-fraction side: Q = 0, P = 1.
  EXPECT_EQ(IncompleteGammaComplement(150, 400), 0);
  EXPECT_EQ(IncompleteGamma(150, 400), 1);

  EXPECT_EQ(IncompleteGamma(0, 1), 0);
  EXPECT_EQ(IncompleteGamma(2, 0), 0);
  EXPECT_EQ(IncompleteGamma(2, -1), 0);
  EXPECT_EQ(IncompleteGammaComplement(-1, 1), 1);
  EXPECT_EQ(IncompleteGammaComplement(2, 0), 1);
  EXPECT_EQ(ChiSquareCdf(4, 0), 0);
}

}  // namespace
