// Pure statistics on samples of repeated measurements: location, spread, a
// two-sided Mann-Whitney U test between two samples and the Wilcoxon
// signed-rank test of paired differences, with the Hodges-Lehmann estimates
// of a shift and their distribution-free confidence intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace r2p {

// All of these take the samples by value or reference and never change them.
// An empty sample gives 0 for every location and spread figure.
double Minimum(const std::vector<double>& samples);
double Maximum(const std::vector<double>& samples);
// The middle value; the mean of the two middle values for an even count.
double Median(std::vector<double> samples);
double Mean(const std::vector<double>& samples);
// With n - 1 in the denominator; 0 for fewer than two samples.
double SampleStandardDeviation(const std::vector<double>& samples);
// Standard deviation over the mean, as a fraction (0.02 is 2 %); 0 when the
// mean is 0.
double CoefficientOfVariation(const std::vector<double>& samples);

// Samples up to this combined size get the exact permutation distribution
// of the rank sum (midranks for ties); larger ones the normal approximation
// with tie and continuity correction.
inline constexpr std::size_t MannWhitneyExactLimit = 50;

struct TMannWhitneyResult {
    double U = 0;       // U of the first sample: pairs (a, b) with a > b, ties counting one half
    double PValue = 1;  // two-sided
    bool Exact = false; // from the permutation distribution
};

// Two-sided test of "both samples come from the same distribution". Either
// sample empty, or every value tied: p = 1.
TMannWhitneyResult MannWhitneyU(const std::vector<double>& first, const std::vector<double>& second);

// The smallest two-sided p-value the test can give for these sizes (no ties,
// fully separated samples): 2 / C(n1 + n2, n1), at most 1.
double MinimumAchievablePValue(std::size_t n1, std::size_t n2);
// True when even fully separated samples of these sizes cannot reach p <= alpha.
bool TooFewForSignificance(std::size_t n1, std::size_t n2, double alpha);

// The Wilcoxon signed-rank test of "the differences are symmetric about
// zero": zero differences are dropped, ties of |difference| get midranks.
// Up to this many non-zero differences the exact distribution of the rank
// sum is counted; above it the normal approximation with tie and continuity
// correction is used. Counting costs about n^3 / 2 additions, nothing at
// this size; and above it the approximation's intervals cover within 0.2
// percentage points of what the exact ones do (90 % to 99.9 %), which the
// tests check at 51. The same limit as the U test's.
inline constexpr std::size_t SignedRankExactLimit = 50;

struct TSignedRankResult {
    double WPlus = 0;        // sum of the (mid)ranks of the positive differences
    double PValue = 1;       // two-sided
    bool Exact = false;      // from the exact distribution
    std::size_t NonZero = 0; // differences that are not zero
};
TSignedRankResult WilcoxonSignedRank(const std::vector<double>& differences);

// A Hodges-Lehmann estimate of a shift with its confidence interval.
// Bounded is false (and the ends infinite) when the sample sizes are too
// small for any interval at the confidence asked for.
struct TShiftEstimate {
    double Estimate = 0;
    double Low = -std::numeric_limits<double>::infinity();
    double High = std::numeric_limits<double>::infinity();
    bool Bounded = false;
    bool Exact = false; // the interval's ends come from the exact distribution
};

// One sample of differences (paired data): the median of the Walsh averages
// (d[i] + d[j]) / 2, i <= j, and the interval between the k-th smallest and
// the k-th largest of them, k = SignedRankIntervalDepth. Finite values.
TShiftEstimate HodgesLehmannOneSample(const std::vector<double>& differences, double confidence);
// Two independent samples: the shift of candidate against baseline, the
// median of every difference candidate[j] - baseline[i], and the interval
// between the k-th smallest and k-th largest of them, k =
// MannWhitneyIntervalDepth. Finite values.
TShiftEstimate HodgesLehmannTwoSample(const std::vector<double>& baseline, const std::vector<double>& candidate,
                                      double confidence);

// How many of the ordered Walsh averages (differences) each end of the
// interval lies inside: the largest k with P(T <= k - 1) <= (1 - confidence)
// / 2 under the null distribution without ties, T the signed-rank sum (the
// U statistic); 0 when even k = 1 fails. Exact up to SignedRankExactLimit
// pairs (MannWhitneyExactLimit values together), the normal approximation
// with continuity correction above.
std::size_t SignedRankIntervalDepth(std::size_t n, double confidence);
std::size_t MannWhitneyIntervalDepth(std::size_t n1, std::size_t n2, double confidence);
// The exact null distribution of the signed-rank sum of n pairs without
// ties: P(T <= t). Any n (the counting takes about n^3 / 2 steps).
double SignedRankNullCdf(std::size_t n, int64_t t);

} // namespace r2p
