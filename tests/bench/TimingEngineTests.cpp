// The bench data sets and the timing engine with injected counters.
#include "KernelTestSupport.h"
#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "platform/Counter.h"

#include <gtest/gtest.h>

#include <deque>

using namespace r2p;

namespace {
// The gap of 1 to 64 bytes means a view never coincides with its storage, even when the storage is
// already on a 64-byte boundary. The last check keeps the view's ArraySize records within
// ArraySize + 63 records of the storage.
template <class T, class S>
void ExpectAlignedView(T* view, S* storage)
{
    const auto v = reinterpret_cast<uintptr_t>(view), s = reinterpret_cast<uintptr_t>(storage);
    EXPECT_EQ(v % 64, 0u);
    EXPECT_GE(v - s, 1u);
    EXPECT_LE(v - s, 64u);
    EXPECT_LE(v + ArraySize * sizeof(T), s + (ArraySize + 63) * sizeof(T));
}

template <class TRect>
void ExpectDiagonal(const TRect* input)
{
    // A failed ASSERT leaves only this helper, so the calling test goes on to its other arrays.
    for (int k = 0; k < ArraySize; ++k) {
        ASSERT_EQ(input[k].X, k + 1);
        ASSERT_EQ(input[k].Y, k + 1);
    }
}

TEST(DataSets, PlacementAndContents)
{
    CreateBenchDataSets();
    ExpectDiagonal(ExtendedBenchInput);
    ExpectDiagonal(DoubleBenchInput);
    ExpectDiagonal(SingleBenchInput);
    ExpectDiagonal(AlignedExtendedBenchInput);
    ExpectDiagonal(AlignedDoubleBenchInput);
    ExpectDiagonal(AlignedSingleBenchInput);
    ExpectAlignedView(AlignedExtendedBenchInput, AlignedExtendedBenchInputStorage);
    ExpectAlignedView(AlignedDoubleBenchInput, AlignedDoubleBenchInputStorage);
    ExpectAlignedView(AlignedSingleBenchInput, AlignedSingleBenchInputStorage);
    ExpectAlignedView(AlignedExtendedBenchOutput, AlignedExtendedBenchOutputStorage);
    ExpectAlignedView(AlignedDoubleBenchOutput, AlignedDoubleBenchOutputStorage);
    ExpectAlignedView(AlignedSingleBenchOutput, AlignedSingleBenchOutputStorage);
    EXPECT_EQ(AlignedViewOf(0x1000), 0x1040u); // a storage on a boundary: 64 bytes on
    // Any address inside a 64-byte block goes to the start of the next one: here a shift of 63
    // bytes, then of 1.
    EXPECT_EQ(AlignedViewOf(0x1001), 0x1040u);
    EXPECT_EQ(AlignedViewOf(0x103F), 0x1040u);
    RestoreBenchStorage();
    // Compared before the release, while the storage pointers still mean something.
    EXPECT_EQ(AlignedDoubleBenchInput, AlignedDoubleBenchInputStorage);
    EXPECT_EQ(AlignedSingleBenchOutput, AlignedSingleBenchOutputStorage);
    ReleaseBenchDataSets();
    EXPECT_FALSE(BenchDataSetsExist());
    EXPECT_EQ(AlignedExtendedBenchInputStorage, nullptr);
}

// A counter that plays back chosen readings.
struct TScriptedCounter {
    // Each reading is used once; a nullopt, like an empty queue, makes the counter report failure.
    std::deque<std::optional<int64_t>> readings;
    bool frequencyFails = false;
    int64_t frequency = 1000000000;
    // Initialized before the constructor body replaces the global counter, so it holds the one to
    // put back.
    TCounter saved = BenchCounter();
    // The installed functions capture this, so the object must stay in place until its destructor
    // has restored the saved counter.
    TScriptedCounter()
    {
        BenchCounter() = TCounter{[this](int64_t& f) {
                                      f = frequency;
                                      return !frequencyFails;
                                  },
                                  [this](int64_t& c) {
                                      if (readings.empty()) return false;
                                      auto r = readings.front();
                                      readings.pop_front();
                                      if (!r) return false;
                                      c = *r;
                                      return true;
                                  }};
    }
    ~TScriptedCounter() { BenchCounter() = saved; }
    // Queues a before and an after reading per run, with 10 counts between runs that no run may
    // include: {5, 3} gives 1000, 1005, 1015, 1018.
    void Elapsed(std::initializer_list<int64_t> counts)
    {
        int64_t t = 1000;
        for (int64_t c : counts) {
            readings.push_back(t);
            readings.push_back(t + c);
            t += c + 10;
        }
    }
};

// Global because the kernel is a plain function with no state of its own; tests reset it before
// counting.
long long fakeCalls = 0;
void CountingKernel(const TComplexRectDouble& in, TComplexPolarDouble& out)
{
    ++fakeCalls;
    out.Radius = in.X * 2;
    out.Angle = in.Y * 3;
}

struct TFakeBench : ::testing::Test {
    void SetUp() override
    {
        CreateBenchDataSets();
        // The kernel pointer is global, so TearDown binds built-in 0 again.
        RectToPolDoubleFunction = CountingKernel;
        fakeCalls = 0;
    }
    void TearDown() override
    {
        BuiltIns().Bind(TPrecision::Double, 0);
        ReleaseBenchDataSets();
        // Undoes the rounding control a test may have set, which would otherwise carry over to
        // later tests on this thread.
        WriteX87ControlWord(X87StartControlWord);
    }
};

TEST_F(TFakeBench, FastestRunAndCallCounts)
{
    // The fastest run first, in the middle (tied with the last) and last.
    struct TCase { std::vector<int64_t> Runs; int64_t Fastest; };
    for (const TCase& c : {TCase{{2, 5, 4}, 2}, TCase{{5, 3, 3}, 3}, TCase{{5, 4, 1}, 1}}) {
        TScriptedCounter counter;
        counter.Elapsed({c.Runs[0], c.Runs[1], c.Runs[2]});
        fakeCalls = 0;
        const TBenchMeasurement m = MeasureBench1(TPrecision::Double);
        EXPECT_EQ(m.MinTime, c.Fastest) << c.Runs[0] << " " << c.Runs[1] << " " << c.Runs[2];
        EXPECT_EQ(m.RunTimes, c.Runs);
        // Three runs of 2001 passes over 1000 points: 6,003,000 calls, whichever run is fastest.
        EXPECT_EQ(fakeCalls, 3LL * 2001 * 1000);
    }
    TScriptedCounter counter;
    // The plain output array still holds what the Bench1 runs above wrote.
    for (int k = 0; k < ArraySize; ++k) {
        ASSERT_EQ(DoubleBenchOutput[k].Radius, 2.0 * (k + 1));
        ASSERT_EQ(DoubleBenchOutput[k].Angle, 3.0 * (k + 1));
    }
    // A fastest run of zero counts is accepted and scores 0.
    counter.Elapsed({0, 7, 9});
    EXPECT_EQ(MeasureBench2(TPrecision::Double).Score, 0u);
    // Bench2 writes to the aligned view: its last point has X = 1000, doubled to 2000.
    EXPECT_EQ(AlignedDoubleBenchOutput[999].Radius, 2000.0);
}

TEST_F(TFakeBench, ScoreRoundsUnderTheRoundingControl)
{
    struct TCase { unsigned Rc; uint32_t Score; };
    for (TCase c : {TCase{RcNearest, 38}, TCase{RcUp, 38}, TCase{RcDown, 37}, TCase{RcTruncate, 37}}) {
        SetX87Rounding(c.Rc);
        // 300 * 100 / 800 is 37.5, so the rounding control decides; to nearest, the tie goes to
        // the even 38.
        EXPECT_EQ(ScoreOf(100, 800), c.Score) << c.Rc;
    }
    SetX87Rounding(RcNearest);
    EXPECT_EQ(ScoreOf(250, 1000), 75u); // a quarter of a second
    // 300 * 2^40 is a multiple of 2^32, so the expected score is 0.
    EXPECT_EQ(ScoreOf(int64_t{1} << 40, 1), static_cast<uint32_t>((int64_t{300} << 40) & 0xFFFFFFFF)); // low 32 bits
}

TEST_F(TFakeBench, CounterFailuresAndAWrappedReading)
{
    struct TCase { const char* What; std::function<void(TScriptedCounter&)> Script; const char* Message; };
    // In the last two cases the step from 1005 back to 100 falls between runs and is not reported;
    // only 100 to 99 within a run is a wrap. The wrapped case also queues a third run, so running
    // out of readings cannot be what throws.
    const TCase cases[] = {
        {"frequency", [](TScriptedCounter& c) { c.frequencyFails = true; }, "QueryPerformanceFrequency failed"},
        {"first reading", [](TScriptedCounter&) {}, "QueryPerformanceCounter failed"},
        {"third run", [](TScriptedCounter& c) { c.Elapsed({5, 5}); c.readings.push_back(std::nullopt); },
         "QueryPerformanceCounter failed"},
        {"after the passes", [](TScriptedCounter& c) { c.Elapsed({5}); c.readings.push_back(100); c.readings.push_back(std::nullopt); },
         "QueryPerformanceCounter failed"},
        {"wrapped", [](TScriptedCounter& c) { c.Elapsed({5}); c.readings.push_back(100); c.readings.push_back(99); c.Elapsed({5}); },
         "Tick counter wrapped around"},
    };
    for (const TCase& c : cases) {
        // Declared outside the try block, so it outlives the throwing measurement and restores the
        // counter before the next case saves it.
        TScriptedCounter counter;
        c.Script(counter);
        try {
            MeasureBench1(TPrecision::Double);
            ADD_FAILURE() << c.What;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.What;
        }
    }
}
} // namespace
