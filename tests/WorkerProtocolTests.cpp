// What the program and the kernel worker say to each other: the bench
// command's argument of each timing.
#include "isolation/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace r2p;

namespace {
TEST(WorkerProtocol, BenchArgumentOfEveryTimingAndBack)
{
    // The worker's command line has numbered the timings from 1.
    EXPECT_EQ(WorkerTimingArgument(TTiming::Bench1), "1");
    EXPECT_EQ(WorkerTimingArgument(TTiming::Bench2), "2");
    std::set<std::string> arguments;
    for (const TTiming timing : AllTimings) {
        const std::string argument = WorkerTimingArgument(timing);
        EXPECT_EQ(TimingOfWorkerArgument(argument), timing) << argument;
        arguments.insert(argument);
    }
    EXPECT_EQ(arguments.size(), TimingCount);
    for (const std::string& other :
         std::initializer_list<std::string>{"", "0", std::to_string(TimingCount + 1), "01", "1 ", "bench1"})
        EXPECT_FALSE(TimingOfWorkerArgument(other).has_value()) << '"' << other << '"';
}
} // namespace
