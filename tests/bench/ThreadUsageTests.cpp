// What the timing engine records of interference (the thread's CPU time and
// involuntary switches per run) and pinning the calling thread to a processor.
#include "KernelTestSupport.h"
#include "FakeHost.h"
#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "core/MainCore.h"
#include "platform/Counter.h"
#include "platform/CpuAffinity.h"
#include "platform/ThreadUsage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <sched.h>
#include <thread>

using namespace r2p;

namespace {
constexpr int64_t RunNanoseconds = 100000000; // each scripted run lasts 0.1 s

void QuickKernel(const TComplexRectDouble& in, TComplexPolarDouble& out)
{
    out.Radius = in.X;
    out.Angle = in.Y;
}

// A nanosecond counter whose runs last RunNanoseconds, and a usage reader
// that plays back chosen usages (nullopt: the reading fails).
struct TScriptedRuns : ::testing::Test {
    TCounter savedCounter = BenchCounter();
    std::function<bool(TThreadUsage&)> savedUsage = BenchThreadUsage();
    std::deque<std::optional<TThreadUsage>> usages;
    int64_t now = 0;
    int readings = 0;
    void SetUp() override
    {
        CreateBenchDataSets();
        RectToPolDoubleFunction = QuickKernel;
        BenchCounter() = TCounter{[](int64_t& f) { f = 1000000000; return true; },
                                  [this](int64_t& c) {
                                      now += (readings++ % 2) ? RunNanoseconds : 1000;
                                      c = now;
                                      return true;
                                  }};
        BenchThreadUsage() = [this](TThreadUsage& u) {
            if (usages.empty() || !usages.front()) return false;
            u = *usages.front();
            usages.pop_front();
            return true;
        };
    }
    void TearDown() override
    {
        BenchCounter() = savedCounter;
        BenchThreadUsage() = savedUsage;
        BuiltIns().Bind(TPrecision::Double, 0);
        ReleaseBenchDataSets();
    }
    // Before and after readings of three runs with these CPU times and switches.
    void Script(std::initializer_list<std::pair<int64_t, int64_t>> runs)
    {
        TThreadUsage total{5000, 7};
        for (auto [cpu, switches] : runs) {
            usages.push_back(total);
            total.CpuNanoseconds += cpu;
            total.InvoluntarySwitches += switches;
            usages.push_back(total);
            total.CpuNanoseconds += 300; // between runs: not counted
        }
    }
};

TEST_F(TScriptedRuns, UsageOfEachRunAndTheSharedRule)
{
    const struct {
        const char* What;
        std::initializer_list<std::pair<int64_t, int64_t>> Runs;
        int64_t Switches;
        double Share;
        bool Shared;
    } cases[] = {
        {"quiet", {{RunNanoseconds, 0}, {RunNanoseconds, 0}, {RunNanoseconds, 0}}, 0, 1.0, false},
        {"one switch, the whole processor", {{RunNanoseconds, 0}, {RunNanoseconds, 1}, {RunNanoseconds, 0}}, 1, 1.0, false},
        {"switches and a shared processor", {{RunNanoseconds, 3}, {60000000, 2}, {RunNanoseconds, 0}}, 5, 0.26 / 0.3, true},
        {"at the limit", {{95000000, 0}, {95000000, 0}, {95000000, 0}}, 0, 0.95, false},
        {"below the limit", {{RunNanoseconds, 0}, {RunNanoseconds, 0}, {80000000, 0}}, 0, 0.28 / 0.3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Script(c.Runs);
        const TBenchMeasurement m = MeasureBench1(TPrecision::Double);
        ASSERT_EQ(m.RunUsage.size(), 3u);
        auto run = c.Runs.begin();
        for (const TThreadUsage& u : m.RunUsage) {
            EXPECT_EQ(u.CpuNanoseconds, run->first);
            EXPECT_EQ(u.InvoluntarySwitches, run->second);
            ++run;
        }
        EXPECT_EQ(m.InvoluntarySwitches(), c.Switches);
        EXPECT_NEAR(m.CpuShare(), c.Share, 1e-12);
        EXPECT_EQ(m.Shared(), c.Shared);
        // The score is the engine's as ever: 0.1 s scores 30.
        EXPECT_EQ(m.Score, 30u);
        EXPECT_TRUE(usages.empty());
    }
}

TEST_F(TScriptedRuns, AFailedUsageReadingLeavesTheScoreAndKnowsNothing)
{
    Script({{RunNanoseconds, 0}});
    usages.push_back(std::nullopt);
    const TBenchMeasurement m = MeasureBench2(TPrecision::Double);
    EXPECT_EQ(m.Score, 30u);
    EXPECT_TRUE(m.RunUsage.empty());
    EXPECT_EQ(m.CpuShare(), 0.0);
    EXPECT_FALSE(m.Shared());
}

TEST_F(TScriptedRuns, TheDriverRecordCarriesTheUsage)
{
    TFakeHostedCore core;
    core.FormCreate();
    RectToPolDoubleFunction = QuickKernel;
    std::vector<TBenchmarkRunRecord> records;
    core.host.Fake.OnBenchmarkRun = [&](const TBenchmarkRunRecord& r) { records.push_back(r); };
    Script({{RunNanoseconds, 0}, {RunNanoseconds, 0}, {RunNanoseconds, 0}}); // Bench1: quiet
    Script({{RunNanoseconds, 2}, {50000000, 0}, {RunNanoseconds, 1}});       // Bench2: preempted
    // Bench1 and Bench2 stay the host's defaults: the timing engine.
    core.BenchmarkDouble();
    ASSERT_EQ(records.size(), 1u);
    const TBenchmarkRunRecord& r = records[0];
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Timings[TTiming::Bench1].Score, 30u);
    EXPECT_EQ(r.Timings[TTiming::Bench2].Score, 30u);
    EXPECT_EQ(r.Timings[TTiming::Bench1].InvoluntarySwitches, 0);
    EXPECT_EQ(r.Timings[TTiming::Bench2].InvoluntarySwitches, 3);
    EXPECT_DOUBLE_EQ(r.Timings[TTiming::Bench1].CpuShare, 1.0);
    EXPECT_DOUBLE_EQ(r.Timings[TTiming::Bench2].CpuShare, 0.25 / 0.3);
    EXPECT_TRUE(r.Shared);
    const TRunSample sample = RunSampleOf(r);
    EXPECT_EQ(sample.Kernel, (TKernelRef{TPrecision::Double, 0}));
    EXPECT_EQ(sample.Timings[TTiming::Bench2].Score, 30u);
    EXPECT_DOUBLE_EQ(sample.Timings[TTiming::Bench1].NanosecondsPerPoint, r.Timings[TTiming::Bench1].NanosecondsPerPoint);
}

TEST(ThreadUsage, ARealRunIsAccounted)
{
    // A real busy run on the system counter and reader: each run's CPU time
    // is there and cannot exceed its wall time (beyond the clock's grain).
    CreateBenchDataSets();
    RectToPolDoubleFunction = QuickKernel;
    const TBenchMeasurement m = MeasureBench1(TPrecision::Double);
    BuiltIns().Bind(TPrecision::Double, 0);
    ReleaseBenchDataSets();
    ASSERT_EQ(m.RunUsage.size(), 3u);
    constexpr int64_t GrainNanoseconds = 4000000;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GT(m.RunUsage[i].CpuNanoseconds, 0);
        EXPECT_LE(m.RunUsage[i].CpuNanoseconds, m.RunTimes[i] + GrainNanoseconds);
        EXPECT_GE(m.RunUsage[i].InvoluntarySwitches, 0);
    }
    EXPECT_GT(m.CpuShare(), 0.0);
    RecordProperty("involuntary_switches", std::to_string(m.InvoluntarySwitches()));
    RecordProperty("cpu_share", std::to_string(m.CpuShare()));
}

// Runs the check on a thread of its own, so the test thread keeps its affinity.
template <class F>
void OnOwnThread(F check);
int FirstAllowedCpu();

TEST(ThreadUsage, ACompetitorOnTheSameCpuShowsAsShared)
{
    // A busy thread pinned to the measuring thread's processor takes about
    // half of it: the runs are preempted and get well below their wall time.
    const int cpu = FirstAllowedCpu();
    std::atomic<bool> stop = false, ready = false;
    std::thread competitor([&] {
        ASSERT_TRUE(PinCallingThreadToCpu(cpu).Pinned);
        ready = true;
        volatile uint64_t spin = 0;
        while (!stop)
            spin = spin + 1;
    });
    while (!ready)
        std::this_thread::yield();
    TBenchMeasurement m;
    OnOwnThread([&] {
        ASSERT_TRUE(PinCallingThreadToCpu(cpu).Pinned);
        CreateBenchDataSets();
        BuiltIns().Bind(TPrecision::Double, 0); // about 0.1 s per run
        m = MeasureBench1(TPrecision::Double);
        ReleaseBenchDataSets();
    });
    stop = true;
    competitor.join();
    ASSERT_EQ(m.RunUsage.size(), 3u);
    EXPECT_GT(m.InvoluntarySwitches(), 0);
    EXPECT_LT(m.CpuShare(), SharedCpuShare);
    EXPECT_TRUE(m.Shared());
    RecordProperty("involuntary_switches", std::to_string(m.InvoluntarySwitches()));
    RecordProperty("cpu_share", std::to_string(m.CpuShare()));
}

// Runs the check on a thread of its own, so the test thread keeps its affinity.
template <class F>
void OnOwnThread(F check)
{
    std::thread(check).join();
}

int FirstAllowedCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

TEST(CpuAffinity, PinsToAnAllowedCpu)
{
    const int cpu = FirstAllowedCpu(); // 0 on an unrestricted machine
    OnOwnThread([cpu] {
        const TPinResult r = PinCallingThreadToCpu(cpu);
        EXPECT_TRUE(r.Pinned);
        EXPECT_EQ(r.Error, 0);
        EXPECT_EQ(r.Message, "");
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &set));
        EXPECT_EQ(sched_getcpu(), cpu);
    });
}

TEST(CpuAffinity, AnImpossibleCpuFailsCleanly)
{
    for (int cpu : {-1, CPU_SETSIZE - 1, CPU_SETSIZE, 1 << 20}) {
        OnOwnThread([cpu] {
            cpu_set_t before, after;
            CPU_ZERO(&before);
            CPU_ZERO(&after);
            ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
            const TPinResult r = PinCallingThreadToCpu(cpu);
            EXPECT_FALSE(r.Pinned) << cpu;
            EXPECT_EQ(r.Error, EINVAL) << cpu;
            EXPECT_EQ(r.Message, "pinning to CPU " + std::to_string(cpu) + " failed: Invalid argument");
            ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
            EXPECT_TRUE(CPU_EQUAL(&before, &after)) << cpu;
        });
    }
}
} // namespace
