#include "antispam/BayesStatistics.h"

#include <cmath>

namespace {

// The single-precision limits the classifier's results were tuned with.
constexpr double kMaxLog = 87.33655;
constexpr double kEpsilon = 1.192093e-7;
constexpr double kBig = 9.223372036854775808e18;  // 2^63
constexpr double kBigInverse = 1.0 / kBig;
constexpr double kLogGammaLimit = 1.0383e36;

// a ln x - x - ln Gamma(a): the logarithm of the factor both functions share.
double Prefactor(double a, double x) { return a * std::log(x) - x - LogGamma(a); }

}  // namespace

double LogGamma(double x) {
  if (std::isnan(x)) return x;
  if (x == 0 || x > kLogGammaLimit) return 0;
  if (x < 0 && std::floor(x) == x) return 0;
  // The C library's reentrant form, which leaves the global sign alone so
  // that classifying threads do not race on it.
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

double IncompleteGamma(double a, double x) {
  if (x <= 0 || a <= 0) return 0;
  if (x > 1 && x > a) return 1 - IncompleteGammaComplement(a, x);
  const double t = Prefactor(a, x);
  if (t < -kMaxLog) return 0;
  double r = a;
  double term = 1;
  double sum = 1;
  do {
    r += 1;
    term *= x / r;
    sum += term;
  } while (term / sum > kEpsilon);
  return sum * std::exp(t) / a;
}

double IncompleteGammaComplement(double a, double x) {
  if (x <= 0 || a <= 0) return 1;
  if (x < 1 || x < a) return 1 - IncompleteGamma(a, x);
  const double t = Prefactor(a, x);
  if (t < -kMaxLog) return 0;
  double y = 1 - a;
  double z = x + y + 1;
  double c = 0;
  double pkm2 = 1;
  double qkm2 = x;
  double pkm1 = x + 1;
  double qkm1 = z * x;
  double estimate = pkm1 / qkm1;
  double change = 0;
  do {
    c += 1;
    y += 1;
    z += 2;
    const double yc = y * c;
    const double pk = pkm1 * z - pkm2 * yc;
    const double qk = qkm1 * z - qkm2 * yc;
    if (qk != 0) {
      const double r = pk / qk;
      change = std::fabs((estimate - r) / r);
      estimate = r;
    } else {
      change = 1;
    }
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    if (std::fabs(pk) > kBig || std::fabs(qk) > kBig) {
      pkm2 *= kBigInverse;
      pkm1 *= kBigInverse;
      qkm2 *= kBigInverse;
      qkm1 *= kBigInverse;
    }
  } while (change > kEpsilon);
  return estimate * std::exp(t);
}

double ChiSquareCdf(double k, double x) { return IncompleteGamma(k / 2, x / 2); }
