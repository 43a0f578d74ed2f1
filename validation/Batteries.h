// The ordered test battery of each precision; the first failed test ends it.
#pragma once

#include "kernels/Catalogue.h"
#include "validation/RobustnessTests.h"

// Runs the battery of the precision on its current kernel; true when every
// test passed. Exceptions of the kernels leave it unchanged.
bool RunValidationBattery(TPrecision precision, const TControlWordTestHost& host);
