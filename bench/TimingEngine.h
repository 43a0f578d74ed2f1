// The timing engine: three runs of 2001 passes over the 1000 points of a data
// set through the current kernel slot; the fastest run becomes a score.
#pragma once

#include "bench/Timings.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelRunner.h"
#include "platform/ThreadUsage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace r2p {

inline constexpr int32_t RunCount = 3;
inline constexpr int32_t LastPass = 2000; // passes 0..LastPass: 2001 passes
// The calls of one run of the defined benchmark: 2001 passes of 1000 points.
inline constexpr int64_t DefinedPointsPerRun = int64_t{LastPass + 1} * 1000;
inline constexpr double ScoreScale = 300.0;
// Runs that got less of the processor than this share of their wall time
// shared it. Involuntary switches alone do not count: on a quiet virtual
// machine most 0.1 s runs see one to five of them, at no measurable cost.
inline constexpr double SharedCpuShare = 0.95;

// What one routine measured: the elapsed counts of its runs and the counter's
// frequency, alongside the score.
struct TBenchMeasurement {
    uint32_t Score = 0;
    std::vector<int64_t> RunTimes;
    int64_t Frequency = 0;
    int64_t MinTime = 0;
    // Per run: the thread's CPU time and involuntary switches over the run,
    // read just outside its timed region. Empty when the system would not say.
    std::vector<TThreadUsage> RunUsage = {};
    // A kernel run in a worker that left the control word or the MXCSR
    // changed: what changed ("control word 0x1332 became 0x1C32"); empty
    // when both were kept.
    std::string FloatStateChange = {};
    // The calls of each run: passes times points.
    int64_t PointsPerRun = DefinedPointsPerRun;
    double NanosecondsPerPoint() const; // of the fastest run
    std::vector<double> RunNanosecondsPerPoint() const; // of each run, in run order
    // Sums over the runs; CpuShare is CPU time over wall time (0 when unknown).
    int64_t InvoluntarySwitches() const;
    double CpuShare() const;
    // The runs got less than SharedCpuShare of their wall time.
    bool Shared() const;
};

// The fastest of the runs, earlier one on ties.
int64_t MinimumRunTime(const std::vector<int64_t>& runTimes);
// Seconds formed in Extended and held as a Double, times ScoreScale, rounded
// to an integer by the x87 unit under the control word in force; low 32 bits.
uint32_t ScoreOf(int64_t minTime, int64_t frequency);

// Bench1 of a precision (Bench1Extended, Bench1Double, Bench1Single) on its
// data set's arrays (ExtendedBenchInput, ...), Bench2 (Bench2Extended, ...)
// on the aligned ones (AlignedExtendedBenchInput, ...); the score is the
// measurement's Score.
TBenchMeasurement MeasureBench1(TPrecision precision);
TBenchMeasurement MeasureBench2(TPrecision precision);
// The routine of a timing: MeasureBench1 for Bench1, MeasureBench2 for Bench2.
TBenchMeasurement MeasureTiming(TTiming timing, TPrecision precision);

// A timing over points of one's own (input records of the precision):
// three runs of `passes` passes over them through the current kernel slot;
// the outputs of the last pass go to outputs when it is not null. Its
// figure is NanosecondsPerPoint; its Score follows the defined formula but
// is no score of the defined benchmark.
TBenchMeasurement MeasureData(TPrecision precision, const unsigned char* records, std::size_t count, int32_t passes,
                              unsigned char* outputs = nullptr);
// The same with each pass one call of a kernel's array entry (ABI version
// 2) over all the points.
TBenchMeasurement MeasureArrayData(TPrecision precision, TArrayKernel kernel, const unsigned char* records,
                                   std::size_t count, int32_t passes, unsigned char* outputs = nullptr);
// The passes that make a run over `points` points about as long as the
// defined benchmark's (2 001 000 calls), at least one.
int32_t PassesFor(std::size_t points);

// Called every PassesPerProgress passes of a run, inside its timed region:
// a worker process says from here that a slow kernel is still making
// progress, so that only a kernel that stops returning runs into its time
// limit. Null (the default) calls nothing; set it before measuring, from the
// thread that measures.
using TBenchProgress = void (*)();
inline constexpr int32_t PassesPerProgress = 64;
void SetBenchProgress(TBenchProgress progress);

// Called after each run, outside its timed region, with the run's number
// and elapsed count: a worker process reports each run from here, so that
// the program can bracket it with its own clock. Null by default.
using TBenchRunEnded = void (*)(int32_t run, int64_t elapsed);
void SetBenchRunEnded(TBenchRunEnded runEnded);

} // namespace r2p
