#pragma once
// The statistical functions the Bayesian combination needs.
//
// - LogGamma(x): ln |Gamma(x)| to double precision; 0 for x = 0, for the
//   negative integers (the poles) and for x > 1.0383e36.
// - IncompleteGamma(a, x): the regularised lower incomplete gamma function
//   P(a, x); 0 when x <= 0 or a <= 0. Below x = max(1, a) a power series,
//   above it 1 - IncompleteGammaComplement.
// - IncompleteGammaComplement(a, x): Q(a, x) = 1 - P(a, x); 1 when x <= 0 or
//   a <= 0. Above x = max(1, a) a continued fraction, below it 1 - P.
// - ChiSquareCdf(k, x): the chi-square distribution with k degrees of
//   freedom at x, P(k / 2, x / 2).
//
// Both incomplete gamma functions keep single-precision limits: a prefactor
// a ln x - x - ln Gamma(a) below -87.33655 gives P = 0 (series) or Q = 0
// (continued fraction), and the series and the fraction stop at a relative
// change of 1.192093e-7. Results are therefore good to about seven digits,
// which is all the classifier's probability (ten-thousandths) needs.
//
// Pure functions, safe on any thread; NaN in gives NaN out, nothing throws.

double LogGamma(double x);
double IncompleteGamma(double a, double x);
double IncompleteGammaComplement(double a, double x);
double ChiSquareCdf(double k, double x);
