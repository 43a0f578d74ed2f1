#include "bench/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

namespace {
// Ranks times two, so that midranks of ties stay integers.
std::vector<int64_t> DoubledMidranks(const std::vector<double>& pooled, double& tieTerm)
{
    const std::size_t n = pooled.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pooled[a] < pooled[b]; });
    std::vector<int64_t> ranks(n);
    tieTerm = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && pooled[order[j + 1]] == pooled[order[i]])
            ++j;
        // Ranks i + 1 .. j + 1 share their mean; doubled: i + j + 2.
        const auto doubled = static_cast<int64_t>(i + j + 2);
        for (std::size_t k = i; k <= j; ++k)
            ranks[order[k]] = doubled;
        const auto t = static_cast<double>(j - i + 1);
        tieTerm += t * t * t - t;
        i = j + 1;
    }
    return ranks;
}

// Counts the subsets of n1 of the ranks by their doubled rank sum and sums
// the counts of those at least as far from the mean as the observed one.
double ExactTwoSidedP(const std::vector<int64_t>& ranks, std::size_t n1, int64_t observed)
{
    const std::size_t n = ranks.size();
    const int64_t total = std::accumulate(ranks.begin(), ranks.end(), int64_t{0});
    // ways[k][s]: subsets of k ranks among those seen whose doubled sum is s.
    std::vector<std::vector<double>> ways(n1 + 1, std::vector<double>(static_cast<std::size_t>(total) + 1, 0.0));
    ways[0][0] = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<std::size_t>(ranks[i]);
        for (std::size_t k = std::min(i + 1, n1); k >= 1; --k)
            for (std::size_t s = static_cast<std::size_t>(total); s >= r; --s)
                ways[k][s] += ways[k - 1][s - r];
    }
    // Twice the mean of the doubled sum, to stay in integers: n1 * total / n * 2.
    const auto n1i = static_cast<int64_t>(n1), ni = static_cast<int64_t>(n);
    const int64_t observedDeviation = std::llabs(observed * ni * 2 - n1i * total * 2);
    double extreme = 0, all = 0;
    for (std::size_t s = 0; s <= static_cast<std::size_t>(total); ++s) {
        const double w = ways[n1][s];
        if (w == 0)
            continue;
        all += w;
        if (std::llabs(static_cast<int64_t>(s) * ni * 2 - n1i * total * 2) >= observedDeviation)
            extreme += w;
    }
    return std::min(1.0, extreme / all);
}
} // namespace

double Minimum(const std::vector<double>& samples)
{
    return samples.empty() ? 0.0 : *std::min_element(samples.begin(), samples.end());
}

double Maximum(const std::vector<double>& samples)
{
    return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
}

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Halfway from the lower to the upper middle value: no overflow for the
    // largest finite values.
    const double lower = samples[n / 2 - (n % 2 ? 0 : 1)], upper = samples[n / 2];
    return lower + (upper - lower) / 2;
}

double Mean(const std::vector<double>& samples)
{
    if (samples.empty())
        return 0.0;
    return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

double SampleStandardDeviation(const std::vector<double>& samples)
{
    if (samples.size() < 2)
        return 0.0;
    const double mean = Mean(samples);
    double sum = 0;
    for (double v : samples)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(samples.size() - 1));
}

double CoefficientOfVariation(const std::vector<double>& samples)
{
    const double mean = Mean(samples);
    return mean == 0 ? 0.0 : SampleStandardDeviation(samples) / std::fabs(mean);
}

TMannWhitneyResult MannWhitneyU(const std::vector<double>& first, const std::vector<double>& second)
{
    TMannWhitneyResult result;
    const std::size_t n1 = first.size(), n2 = second.size(), n = n1 + n2;
    if (n1 == 0 || n2 == 0)
        return result;
    std::vector<double> pooled(first);
    pooled.insert(pooled.end(), second.begin(), second.end());
    double tieTerm = 0;
    const std::vector<int64_t> ranks = DoubledMidranks(pooled, tieTerm);
    const int64_t doubledRankSum = std::accumulate(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(n1), int64_t{0});
    const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2), dn = static_cast<double>(n);
    result.U = static_cast<double>(doubledRankSum) / 2 - d1 * (d1 + 1) / 2;
    if (tieTerm == dn * dn * dn - dn) // one value throughout
        return result;
    if (n <= MannWhitneyExactLimit) {
        result.Exact = true;
        result.PValue = ExactTwoSidedP(ranks, n1, doubledRankSum);
        return result;
    }
    const double mean = d1 * d2 / 2;
    const double variance = d1 * d2 / 12 * ((dn + 1) - tieTerm / (dn * (dn - 1)));
    const double z = std::max(0.0, std::fabs(result.U - mean) - 0.5) / std::sqrt(variance);
    result.PValue = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return result;
}

double MinimumAchievablePValue(std::size_t n1, std::size_t n2)
{
    if (n1 == 0 || n2 == 0)
        return 1.0;
    // C(n1 + n2, n1) built up as a double; exact far beyond the sizes used.
    double combinations = 1;
    const std::size_t k = std::min(n1, n2);
    for (std::size_t i = 1; i <= k; ++i)
        combinations = combinations * static_cast<double>(n1 + n2 - k + i) / static_cast<double>(i);
    return std::min(1.0, 2.0 / combinations);
}

bool TooFewForSignificance(std::size_t n1, std::size_t n2, double alpha)
{
    return MinimumAchievablePValue(n1, n2) > alpha;
}
