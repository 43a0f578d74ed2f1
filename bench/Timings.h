// The timings a benchmark run takes of a kernel, as data: each record,
// aggregate, comparison and writer holds one figure per timing in a
// TPerTiming and loops over AllTimings, so a timing is named here once.
// Bench1 times the kernel on a data set's ordinary arrays, Bench2 on its
// arrays aligned to 64 bytes (see MeasureTiming of the timing engine).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace r2p {

enum class TTiming { Bench1, Bench2 };

inline constexpr std::size_t TimingCount = 2;
inline constexpr std::array<TTiming, TimingCount> AllTimings = {TTiming::Bench1, TTiming::Bench2};
// Every timing once, in the enumeration's order: the index of a TPerTiming.
static_assert([] {
    for (std::size_t i = 0; i < TimingCount; ++i)
        if (AllTimings[i] != static_cast<TTiming>(i))
            return false;
    return true;
}());

// The timing's name in text and tables ("Bench1"), and its key
// in JSON ("bench1", the prefix of "bench1_score", ...).
constexpr const char* TimingName(TTiming timing)
{
    switch (timing) {
    case TTiming::Bench1: return "Bench1";
    case TTiming::Bench2: return "Bench2";
    }
    return "";
}
constexpr const char* TimingKey(TTiming timing)
{
    switch (timing) {
    case TTiming::Bench1: return "bench1";
    case TTiming::Bench2: return "bench2";
    }
    return "";
}
// The JSON key of one of a timing's figures: the key, then the figure's
// suffix ("bench1" and "_score" give "bench1_score").
inline std::string TimingFigureKey(TTiming timing, const char* suffix) { return std::string(TimingKey(timing)) + suffix; }

// One value of a kind per timing, indexed by the timing.
template <class T>
struct TPerTiming {
    std::array<T, TimingCount> Values{};

    T& operator[](TTiming timing) { return Values[static_cast<std::size_t>(timing)]; }
    const T& operator[](TTiming timing) const { return Values[static_cast<std::size_t>(timing)]; }
    bool operator==(const TPerTiming&) const = default;
};

} // namespace r2p
