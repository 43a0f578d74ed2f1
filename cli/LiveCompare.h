// The live comparison: two kernels timed in one run, round by round. Each
// round times the base and the new kernel once each, back to back, in an
// order drawn from the seed; the rounds in which both ran give each timing's
// ratios new / base and their comparison.
#pragma once

#include "cli/Records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace r2p {

// One side of the comparison: the kernel that is timed for it.
struct TLiveSide {
    TPrecision Precision = TPrecision::Double;
    int Item = 0;     // the entry of the precision's selection list
    std::string Name; // the kernel's name
    // A kernel of a library this program did not load (--base-kernels,
    // --new-kernels): the library, and the kernel's alignment digit. Empty
    // for an entry of the lists.
    std::string Library = {};
    std::string AlignmentDigit = {};
};

// The one step that measures: times a side once with the benchmark command
// (every timing) and returns the run as that command recorded it. A
// run that failed comes back with Failed set.
using TTimeSideOnce = std::function<TBenchmarkRunRecord(const TLiveSide& side)>;

// Times with the core's benchmark command: a side of the lists on its
// entry (a loaded kernel in its worker, as every benchmark run of one), a
// library's kernel in a worker of its library, its line naming that kernel.
// onFault gets the line that says what a loaded kernel did wrong.
class TSideTimer {
public:
    // The sides of the lists are entries of the catalogue, which must outlive the timer.
    explicit TSideTimer(const TCatalogue& kernels, std::function<void(const std::string&)> onFault = nullptr);
    TBenchmarkRunRecord operator()(const TLiveSide& side) const;

private:
    const TCatalogue& kernels_;
    std::function<void(const std::string&)> onFault_;
};

// `rounds` rounds; each is passed to onRound as it ends.
std::vector<TLiveRoundRecord> RunLiveRounds(const TLiveSide& base, const TLiveSide& candidate, int rounds,
                                            uint64_t seed, const TTimeSideOnce& timeOnce,
                                            const std::function<void(const TLiveRoundRecord&)>& onRound);

// Every timing over the rounds in which neither side's run failed or
// changed the floating-point state (its figures were measured under it).
TLiveComparisonRecord CompareRounds(const TLiveSide& base, const TLiveSide& candidate,
                                    const std::vector<TLiveRoundRecord>& rounds, uint64_t seed,
                                    const TComparisonOptions& options);

} // namespace r2p
