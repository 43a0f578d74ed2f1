// The timings' vocabulary: their names and keys, and a figure per timing.
#include "bench/Timings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace r2p;

namespace {
TEST(Timings, NamesAndKeysOfEveryTiming)
{
    // The names are the columns and rows of every output; the keys those of
    // its JSON form. Both are fixed by the outputs already written.
    EXPECT_STREQ(TimingName(TTiming::Bench1), "Bench1");
    EXPECT_STREQ(TimingName(TTiming::Bench2), "Bench2");
    EXPECT_STREQ(TimingKey(TTiming::Bench1), "bench1");
    EXPECT_STREQ(TimingKey(TTiming::Bench2), "bench2");
    std::set<std::string> names, keys;
    for (const TTiming timing : AllTimings) {
        const std::string name = TimingName(timing), key = TimingKey(timing);
        EXPECT_FALSE(name.empty());
        ASSERT_EQ(key.size(), name.size()) << name;
        for (std::size_t i = 0; i < name.size(); ++i)
            EXPECT_EQ(key[i], std::tolower(static_cast<unsigned char>(name[i]))) << name;
        names.insert(name);
        keys.insert(key);
    }
    EXPECT_EQ(TimingFigureKey(TTiming::Bench2, "_runs_ns"), "bench2_runs_ns");
    EXPECT_EQ(names.size(), TimingCount);
    EXPECT_EQ(keys.size(), TimingCount);
}

TEST(Timings, PerTimingHoldsOneValueForEachTiming)
{
    TPerTiming<int> values;
    for (const TTiming timing : AllTimings)
        EXPECT_EQ(values[timing], 0);
    int next = 10;
    for (const TTiming timing : AllTimings)
        values[timing] = next++;
    next = 10;
    for (const TTiming timing : AllTimings)
        EXPECT_EQ(values[timing], next++);
    TPerTiming<int> other = values;
    EXPECT_EQ(other, values);
    other[AllTimings.back()] = -1;
    EXPECT_NE(other, values);
    EXPECT_EQ(other[AllTimings.front()], values[AllTimings.front()]);
}
} // namespace
