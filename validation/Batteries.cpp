#include "validation/Batteries.h"

#include "validation/AccuracyTests.h"

#include <functional>
#include <vector>

bool RunValidationBattery(TPrecision precision, const TControlWordTestHost& host)
{
    using TTest = std::function<bool()>;
    std::vector<TTest> battery;
    switch (precision) {
    case TPrecision::Extended:
        battery = {TestSpecialValuesExtended, TestRangeExtended, TestOverflowExtended,
                   [&] { return TestControlWordExtended(host); }, TestMXCSRExtended, TestSmallArgumentsExtended};
        break;
    case TPrecision::Double:
        battery = {TestSpecialValuesDouble, TestCoarseRangeDouble, TestOverflowDouble,
                   [&] { return TestControlWordDouble(host); }, TestMXCSRDouble, TestRangeDouble,
                   TestSmallArgumentsDouble};
        break;
    case TPrecision::Single:
        battery = {TestSpecialValuesSingle, TestRangeSingle, TestOverflowSingle,
                   [&] { return TestControlWordSingle(host); }, TestMXCSRSingle, TestSmallArgumentsSingle};
        break;
    }
    for (const auto& test : battery)
        if (!test())
            return false;
    return true;
}
