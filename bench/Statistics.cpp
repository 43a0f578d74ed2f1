#include "bench/Statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

namespace r2p {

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

// ways[s]: how many subsets of `size` of the weights have the sum s.
std::vector<double> SizedSubsetSumCounts(const std::vector<int64_t>& weights, std::size_t size)
{
    const int64_t total = std::accumulate(weights.begin(), weights.end(), int64_t{0});
    // ways[k][s]: subsets of k weights among those seen whose sum is s.
    std::vector<std::vector<double>> ways(size + 1, std::vector<double>(static_cast<std::size_t>(total) + 1, 0.0));
    ways[0][0] = 1;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const auto w = static_cast<std::size_t>(weights[i]);
        for (std::size_t k = std::min(i + 1, size); k >= 1; --k)
            for (std::size_t s = static_cast<std::size_t>(total); s >= w; --s)
                ways[k][s] += ways[k - 1][s - w];
    }
    return std::move(ways[size]);
}

// probability[s]: the chance that the weights each taken with probability
// one half sum to s (the null distribution of a signed-rank sum).
std::vector<double> HalfChanceSubsetSums(const std::vector<int64_t>& weights)
{
    const int64_t total = std::accumulate(weights.begin(), weights.end(), int64_t{0});
    std::vector<double> probability(static_cast<std::size_t>(total) + 1, 0.0);
    probability[0] = 1;
    std::size_t reached = 0; // the largest sum so far
    for (const int64_t weight : weights) {
        const auto w = static_cast<std::size_t>(weight);
        reached += w;
        for (std::size_t s = reached; s >= w; --s)
            probability[s] = (probability[s] + probability[s - w]) / 2;
        for (std::size_t s = std::min(w, reached + 1); s-- > 0;)
            probability[s] /= 2;
    }
    return probability;
}

// The share of the distribution (weights by sum, sums 0 ..) at least as far
// from its centre as the observed sum; sums and centre doubled to stay in
// integers: |2 s - total| >= |2 observed - total|, total twice the centre.
double TwoSidedTail(const std::vector<double>& bySum, int64_t observed, int64_t doubledCentre)
{
    const int64_t observedDeviation = std::llabs(observed * 2 - doubledCentre);
    double extreme = 0, all = 0;
    for (std::size_t s = 0; s < bySum.size(); ++s) {
        all += bySum[s];
        if (std::llabs(static_cast<int64_t>(s) * 2 - doubledCentre) >= observedDeviation)
            extreme += bySum[s];
    }
    return all > 0 ? std::min(1.0, extreme / all) : 1.0;
}

// Counts the subsets of n1 of the ranks by their doubled rank sum and sums
// the counts of those at least as far from the mean as the observed one.
double ExactTwoSidedP(const std::vector<int64_t>& ranks, std::size_t n1, int64_t observed)
{
    const std::size_t n = ranks.size();
    const int64_t total = std::accumulate(ranks.begin(), ranks.end(), int64_t{0});
    // The mean of the doubled sum is n1 * total / n: scaled by n to stay in
    // integers, the deviation of s is |s * n - n1 * total|.
    const std::vector<double> ways = SizedSubsetSumCounts(ranks, n1);
    const auto n1i = static_cast<int64_t>(n1), ni = static_cast<int64_t>(n);
    const int64_t observedDeviation = std::llabs(observed * ni - n1i * total);
    double extreme = 0, all = 0;
    for (std::size_t s = 0; s < ways.size(); ++s) {
        all += ways[s];
        if (std::llabs(static_cast<int64_t>(s) * ni - n1i * total) >= observedDeviation)
            extreme += ways[s];
    }
    return std::min(1.0, extreme / all);
}

double StandardNormalCdf(double z) { return std::erfc(-z / std::sqrt(2.0)) / 2; }

// The largest k in 0 .. limit with k == 0 or lowerTail(k - 1) <= alpha / 2,
// for a lowerTail that grows with its argument.
template <class TLowerTail>
std::size_t LargestDepth(std::size_t limit, double confidence, TLowerTail lowerTail)
{
    const double halfAlpha = (1 - confidence) / 2;
    std::size_t good = 0, bad = limit + 1;
    while (bad - good > 1) {
        const std::size_t k = good + (bad - good) / 2;
        (lowerTail(static_cast<int64_t>(k) - 1) <= halfAlpha ? good : bad) = k;
    }
    return good;
}

// The normal approximation of P(T <= t) with continuity correction.
double NormalLowerTail(int64_t t, double mean, double variance)
{
    return StandardNormalCdf((static_cast<double>(t) + 0.5 - mean) / std::sqrt(variance));
}

// Doubles in the order of their values as unsigned integers: the sign bit
// flipped for positive values, every bit for negative ones.
uint64_t OrderKey(double v)
{
    const auto bits = std::bit_cast<uint64_t>(v);
    return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

double FromOrderKey(uint64_t key)
{
    return std::bit_cast<double>(key >> 63 ? key & ~(uint64_t{1} << 63) : ~key);
}

// The k-th smallest (from 1) of a set of values known through its smallest
// and largest member and countAtMost(t), how many of them are <= t:
// bisection over the doubles between the two, at most 64 steps. Neither
// the set (n^2 values) nor its order is ever built.
template <class TCount>
double KthSmallest(uint64_t k, double smallest, double largest, TCount countAtMost)
{
    uint64_t below = OrderKey(smallest) - 1, atOrAbove = OrderKey(largest);
    while (atOrAbove - below > 1) {
        const uint64_t middle = below + (atOrAbove - below) / 2;
        (countAtMost(FromOrderKey(middle)) >= k ? atOrAbove : below) = middle;
    }
    return FromOrderKey(atOrAbove);
}

// The median and the interval of a set of `count` values given as for
// KthSmallest, the interval `depth` values in from each end.
template <class TCount>
TShiftEstimate EstimateOfPairs(uint64_t count, double smallest, double largest, std::size_t depth, bool exact,
                               TCount countAtMost)
{
    TShiftEstimate e;
    const double lower = KthSmallest((count + 1) / 2, smallest, largest, countAtMost);
    const double upper = count % 2 ? lower : KthSmallest(count / 2 + 1, smallest, largest, countAtMost);
    e.Estimate = lower + (upper - lower) / 2; // as Median has it
    e.Exact = exact;
    if (depth >= 1) {
        e.Bounded = true;
        e.Low = KthSmallest(depth, smallest, largest, countAtMost);
        e.High = KthSmallest(count - depth + 1, smallest, largest, countAtMost);
    }
    return e;
}

// The mean of two values that grows with each of them (no overflow in the
// sum, halves exact for normal numbers).
double WalshAverage(double a, double b) { return a / 2 + b / 2; }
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

TSignedRankResult WilcoxonSignedRank(const std::vector<double>& differences)
{
    TSignedRankResult result;
    std::vector<double> magnitudes;
    std::vector<bool> positive;
    for (double d : differences)
        if (d != 0) {
            magnitudes.push_back(std::fabs(d));
            positive.push_back(d > 0);
        }
    const std::size_t n = magnitudes.size();
    result.NonZero = n;
    if (n == 0)
        return result;
    double tieTerm = 0;
    const std::vector<int64_t> ranks = DoubledMidranks(magnitudes, tieTerm);
    int64_t doubledWPlus = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (positive[i])
            doubledWPlus += ranks[i];
    result.WPlus = static_cast<double>(doubledWPlus) / 2;
    if (n <= SignedRankExactLimit) {
        result.Exact = true;
        const int64_t doubledTotal = std::accumulate(ranks.begin(), ranks.end(), int64_t{0});
        result.PValue = TwoSidedTail(HalfChanceSubsetSums(ranks), doubledWPlus, doubledTotal);
        return result;
    }
    const double dn = static_cast<double>(n);
    const double mean = dn * (dn + 1) / 4;
    const double variance = dn * (dn + 1) * (2 * dn + 1) / 24 - tieTerm / 48;
    const double z = std::max(0.0, std::fabs(result.WPlus - mean) - 0.5) / std::sqrt(variance);
    result.PValue = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return result;
}

double SignedRankNullCdf(std::size_t n, int64_t t)
{
    if (t < 0)
        return 0;
    std::vector<int64_t> ranks(n);
    std::iota(ranks.begin(), ranks.end(), int64_t{1});
    const std::vector<double> probability = HalfChanceSubsetSums(ranks);
    const std::size_t last = std::min(static_cast<std::size_t>(t), probability.size() - 1);
    return std::min(1.0, std::accumulate(probability.begin(), probability.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0.0));
}

std::size_t SignedRankIntervalDepth(std::size_t n, double confidence)
{
    const std::size_t averages = n * (n + 1) / 2;
    if (n <= SignedRankExactLimit) {
        std::vector<int64_t> ranks(n);
        std::iota(ranks.begin(), ranks.end(), int64_t{1});
        const std::vector<double> probability = HalfChanceSubsetSums(ranks);
        std::vector<double> cumulative(probability.size());
        std::partial_sum(probability.begin(), probability.end(), cumulative.begin());
        return LargestDepth(averages, confidence, [&](int64_t t) {
            return t < 0 ? 0.0 : cumulative[std::min(static_cast<std::size_t>(t), cumulative.size() - 1)];
        });
    }
    const double dn = static_cast<double>(n);
    const double mean = dn * (dn + 1) / 4, variance = dn * (dn + 1) * (2 * dn + 1) / 24;
    return LargestDepth(averages, confidence, [&](int64_t t) { return NormalLowerTail(t, mean, variance); });
}

std::size_t MannWhitneyIntervalDepth(std::size_t n1, std::size_t n2, double confidence)
{
    const std::size_t pairs = n1 * n2;
    if (pairs == 0)
        return 0;
    if (n1 + n2 <= MannWhitneyExactLimit) {
        std::vector<int64_t> ranks(n1 + n2);
        std::iota(ranks.begin(), ranks.end(), int64_t{1});
        // U = rank sum of the first sample - n1 (n1 + 1) / 2.
        const std::vector<double> ways = SizedSubsetSumCounts(ranks, n1);
        const auto offset = static_cast<std::size_t>(n1 * (n1 + 1) / 2);
        std::vector<double> cumulative(ways.begin() + static_cast<std::ptrdiff_t>(offset), ways.end());
        std::partial_sum(cumulative.begin(), cumulative.end(), cumulative.begin());
        const double all = cumulative.back();
        return LargestDepth(pairs, confidence, [&](int64_t u) {
            return u < 0 ? 0.0 : cumulative[std::min(static_cast<std::size_t>(u), cumulative.size() - 1)] / all;
        });
    }
    const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
    const double mean = d1 * d2 / 2, variance = d1 * d2 * (d1 + d2 + 1) / 12;
    return LargestDepth(pairs, confidence, [&](int64_t u) { return NormalLowerTail(u, mean, variance); });
}

TShiftEstimate HodgesLehmannOneSample(const std::vector<double>& differences, double confidence)
{
    if (differences.empty())
        return {};
    std::vector<double> d(differences);
    std::sort(d.begin(), d.end());
    const std::size_t n = d.size();
    // Walsh averages (i <= j) at most t: for each i the j from i up to a
    // last one that falls as i grows.
    auto countAtMost = [&](double t) {
        uint64_t count = 0;
        std::size_t j = n;
        for (std::size_t i = 0; i < n; ++i) {
            while (j > i && WalshAverage(d[i], d[j - 1]) > t)
                --j;
            if (j <= i)
                break;
            count += j - i;
        }
        return count;
    };
    return EstimateOfPairs(uint64_t{n} * (n + 1) / 2, d.front(), d.back(), SignedRankIntervalDepth(n, confidence),
                           n <= SignedRankExactLimit, countAtMost);
}

TShiftEstimate HodgesLehmannTwoSample(const std::vector<double>& baseline, const std::vector<double>& candidate,
                                      double confidence)
{
    if (baseline.empty() || candidate.empty())
        return {};
    std::vector<double> y(baseline), x(candidate);
    std::sort(y.begin(), y.end());
    std::sort(x.begin(), x.end());
    // Differences x[j] - y[i] at most t: for each j the i from a first one,
    // which grows with j, to the end.
    auto countAtMost = [&](double t) {
        uint64_t count = 0;
        std::size_t i = 0;
        for (const double xj : x) {
            while (i < y.size() && xj - y[i] > t)
                ++i;
            count += y.size() - i;
        }
        return count;
    };
    return EstimateOfPairs(uint64_t{x.size()} * y.size(), x.front() - y.back(), x.back() - y.front(),
                           MannWhitneyIntervalDepth(y.size(), x.size(), confidence),
                           x.size() + y.size() <= MannWhitneyExactLimit, countAtMost);
}

} // namespace r2p
