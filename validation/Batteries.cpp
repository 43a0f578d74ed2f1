/*
 * Runs the validation tests of one precision in a fixed order and stops at the first that fails or
 * throws. The tests leave their failure details in a shared note, which RunValidationBattery
 * empties before the run and on every way out, so that no run sees another's note. A plain failure
 * returns false, whereas an exception is passed on to the caller.
 */
#include "validation/Batteries.h"

#include "kernels/KernelRunner.h"
#include "validation/AccuracyChecks.h"

#include <exception>

namespace r2p {

namespace {
// The tests without a host, as stages.
template <bool (*Test)()>
bool Stage(const TControlWordTestHost&) { return Test(); }

constexpr TBatteryStage ExtendedStages[] = {
    {"special values", Stage<TestSpecialValuesExtended>}, {"range", Stage<TestRangeExtended>},
    {"overflow", Stage<TestOverflowExtended>},           {"control word", TestControlWordExtended},
    {"MXCSR", Stage<TestMXCSRExtended>},                 {"small arguments", Stage<TestSmallArgumentsExtended>},
};
// The coarse sweep comes early because it is short and finds gross errors before the far longer
// fine sweep.
constexpr TBatteryStage DoubleStages[] = {
    {"special values", Stage<TestSpecialValuesDouble>}, {"coarse range", Stage<TestCoarseRangeDouble>},
    {"overflow", Stage<TestOverflowDouble>},           {"control word", TestControlWordDouble},
    {"MXCSR", Stage<TestMXCSRDouble>},                 {"range", Stage<TestRangeDouble>},
    {"small arguments", Stage<TestSmallArgumentsDouble>},
};
constexpr TBatteryStage SingleStages[] = {
    {"special values", Stage<TestSpecialValuesSingle>}, {"range", Stage<TestRangeSingle>},
    {"overflow", Stage<TestOverflowSingle>},           {"control word", TestControlWordSingle},
    {"MXCSR", Stage<TestMXCSRSingle>},                 {"small arguments", Stage<TestSmallArgumentsSingle>},
};
} // namespace

std::span<const TBatteryStage> BatteryStages(TPrecision precision)
{
    switch (precision) {
    case TPrecision::Double: return DoubleStages;
    case TPrecision::Single: return SingleStages;
    case TPrecision::Extended: break;
    }
    // Also serves a value outside the enumeration, which matches no case.
    return ExtendedStages;
}

bool RunValidationBattery(TPrecision precision, const TControlWordTestHost& host, TValidationFailure* failure)
{
    TakeValidationFailure();  // nothing of an earlier run
    for (const TBatteryStage& stage : BatteryStages(precision)) {
        bool passed = false;
        try {
            passed = stage.Test(host);
        } catch (const EKernelFault&) {
            // A loaded kernel's worker ended: no result of the test's, the fault says why.
            TakeValidationFailure();
            throw;
        } catch (const std::exception& e) {
            // The caller may pass null when it wants no details. Otherwise they are filled in
            // before the rethrow, so they are available once the exception is caught.
            if (failure)
                *failure = {stage.Name, {}, {}, std::string("raised \"") + e.what() + "\"", {}};
            TakeValidationFailure();
            throw;
        }
        if (!passed) {
            TValidationFailure noted = TakeValidationFailure();
            // The tests note their failures without a name, so the stage supplies it.
            noted.Test = stage.Name;
            if (failure)
                *failure = noted;
            return false;
        }
    }
    TakeValidationFailure();
    return true;
}

} // namespace r2p
