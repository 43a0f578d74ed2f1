// Google Benchmark timings, per point, on the timing engine's 1000 points
// (X = Y = k + 1): each kernel called through a pointer with its result copied
// to an output array, as the engine does; the bare x87 floor; and the modern
// peers: the C library in all three precisions and SLEEF's vectorised atan2
// and hypot in Double and Single.
#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/X87Primitives.h"
#include "peers/Peers.h"
#include "platform/FloatEnvironment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace r2p {

namespace {
constexpr int Points = ArraySize;


template <class TRect>
std::vector<TRect> Diagonal()
{
    std::vector<TRect> points(Points);
    for (int k = 0; k < Points; ++k)
        points[static_cast<std::size_t>(k)] = {static_cast<decltype(TRect::X)>(k + 1), static_cast<decltype(TRect::Y)>(k + 1)};
    return points;
}

void PerPoint(benchmark::State& state)
{
    // Seconds per point (shown with its SI prefix, "52.3n").
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * Points,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The benchmark program's lists: the built-in kernels.
const TCatalogue& Kernels()
{
    static const TCatalogue catalogue;
    return catalogue;
}

// One pass over the Bench1 data set, through the current-kernel slot.
template <TPrecision P>
void Kernel(benchmark::State& state, int item)
{
    using T = TPrecisionTraits<P>;
    Kernels().Bind(P, item);
    const auto [input, output] = BenchArrays<P>(false);
    typename T::TPolar temporary;
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k) {
            T::Slot()(input[k], temporary);
            output[k] = temporary;
        }
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

// The timing engine's own figure for the same kernel on the same arrays in
// the same process: the fastest of its three runs, per point.
template <TPrecision P>
void Engine(benchmark::State& state, int item)
{
    Kernels().Bind(P, item);
    double nanoseconds = 0;
    for (auto _ : state)
        nanoseconds = MeasureBench1(P).NanosecondsPerPoint();
    state.counters["per_point"] = nanoseconds * 1e-9;
}

void FpatanAlone(benchmark::State& state)
{
    const auto input = Diagonal<TComplexRectDouble>();
    std::vector<double> output(Points);
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k) {
            long double a;
            const long double x = input[static_cast<std::size_t>(k)].X, y = input[static_cast<std::size_t>(k)].Y;
            asm volatile("fpatan" : "=t"(a) : "0"(x), "u"(y) : "st(1)");
            output[static_cast<std::size_t>(k)] = static_cast<double>(a);
        }
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

void FsqrtOfTheSumAlone(benchmark::State& state)
{
    const auto input = Diagonal<TComplexRectDouble>();
    std::vector<double> output(Points);
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k) {
            const long double x = input[static_cast<std::size_t>(k)].X, y = input[static_cast<std::size_t>(k)].Y;
            output[static_cast<std::size_t>(k)] = static_cast<double>(X87Sqrt(x * x + y * y));
        }
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

// The C library's answers run in SSE under the MXCSR, with all its
// exceptions masked: they never trap.
void HypotAtan2(benchmark::State& state)
{
    const auto input = Diagonal<TComplexRectDouble>();
    std::vector<TComplexPolarDouble> output(Points);
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k) {
            const auto& p = input[static_cast<std::size_t>(k)];
            output[static_cast<std::size_t>(k)] = {std::hypot(p.X, p.Y), std::atan2(p.Y, p.X)};
        }
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

// A peer called point by point on the Bench1 points of its precision.
template <TPrecision P, void (*Peer)(const typename TPrecisionTraits<P>::TRect&, typename TPrecisionTraits<P>::TPolar&)>
void PeerPerPoint(benchmark::State& state)
{
    const auto [input, output] = BenchArrays<P>(false);
    // glibc's long double routines run on the x87 unit and may trap under the
    // program's unmasked word; the masked word is loaded once around the loop.
    TScopedX87Masked masked;
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k)
            Peer(input[k], output[k]);
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

// A vectorised peer over the whole array, two or four points per call.
template <TPrecision P, void (*Loop)(const typename TPrecisionTraits<P>::TRect*, typename TPrecisionTraits<P>::TPolar*, std::size_t)>
void PeerArray(benchmark::State& state)
{
    const auto [input, output] = BenchArrays<P>(false);
    for (auto _ : state) {
        Loop(input, output, Points);
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

void ComplexAbsArg(benchmark::State& state)
{
    std::vector<std::complex<double>> input(Points);
    for (int k = 0; k < Points; ++k)
        input[static_cast<std::size_t>(k)] = {k + 1.0, k + 1.0};
    std::vector<TComplexPolarDouble> output(Points);
    for (auto _ : state) {
        for (int k = 0; k < Points; ++k) {
            const auto& z = input[static_cast<std::size_t>(k)];
            output[static_cast<std::size_t>(k)] = {std::abs(z), std::arg(z)};
        }
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

template <TPrecision P>
void RegisterCatalogue()
{
    const auto names = Kernels().Names(P);
    for (int item = 0; item < static_cast<int>(names.size()); ++item) {
        const std::string name = std::string(PrecisionText(P)) + "/" + names[static_cast<std::size_t>(item)];
        benchmark::RegisterBenchmark(("kernel/" + name).c_str(), [item](benchmark::State& s) { Kernel<P>(s, item); });
        benchmark::RegisterBenchmark(("engine/" + name).c_str(), [item](benchmark::State& s) { Engine<P>(s, item); })
            ->Iterations(1);
    }
}

const int registered = [] {
    CreateBenchDataSets();
    RegisterCatalogue<TPrecision::Extended>();
    RegisterCatalogue<TPrecision::Double>();
    RegisterCatalogue<TPrecision::Single>();
    benchmark::RegisterBenchmark("floor/FPATAN", FpatanAlone);
    benchmark::RegisterBenchmark("floor/FSQRT_of_sum", FsqrtOfTheSumAlone);
    benchmark::RegisterBenchmark("libc/hypot+atan2", HypotAtan2);
    benchmark::RegisterBenchmark("libc/complex_abs+arg", ComplexAbsArg);
    benchmark::RegisterBenchmark("libc/hypotl+atan2l", PeerPerPoint<TPrecision::Extended, GlibcPolarExtended>);
    benchmark::RegisterBenchmark("libc/hypotf+atan2f", PeerPerPoint<TPrecision::Single, GlibcPolarSingle>);
    benchmark::RegisterBenchmark("sleef/hypotd2_u05+atan2d2_u10", PeerArray<TPrecision::Double, SleefPolarDoubleArray>);
    benchmark::RegisterBenchmark("sleef/hypotf4_u05+atan2f4_u10", PeerArray<TPrecision::Single, SleefPolarSingleArray>);
    return 0;
}();
} // namespace

} // namespace r2p

using namespace r2p;

BENCHMARK_MAIN();
