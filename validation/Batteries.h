// The ordered test battery of each precision; the first failed test ends it.
#pragma once

#include "kernels/Catalogue.h"
#include "validation/RobustnessChecks.h"

#include "validation/ValidationFailure.h"

#include <span>

namespace r2p {

// One test of a battery: its name in a failure's text, and the test.
struct TBatteryStage {
    const char* Name;
    bool (*Test)(const TControlWordTestHost& host);
};
// The tests of a precision's battery, in the order it runs them.
std::span<const TBatteryStage> BatteryStages(TPrecision precision);

// Runs the battery of the precision on its current kernel; true when every
// test passed. Exceptions of the kernels leave it unchanged. When a test
// fails (or raises), failure, if given, says which and on what.
bool RunValidationBattery(TPrecision precision, const TControlWordTestHost& host,
                          TValidationFailure* failure = nullptr);

} // namespace r2p
