// Pure statistics on samples of repeated measurements: location, spread and
// a two-sided Mann-Whitney U test between two samples.
#pragma once

#include <cstddef>
#include <vector>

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
