// What made a validation fail: the first failing test of the battery, its
// input, what it expected, what came back and the tolerance, as texts a
// user reads ("X = 1, Y = 0", "Radius 1, Angle 0", "exact").
#pragma once

#include <string>

namespace r2p {

struct TValidationFailure {
    std::string Test;       // "special values", "range", "overflow", ...
    std::string Input;      // empty when the test has no one input
    std::string Expected;
    std::string Got;
    std::string Tolerance;  // "exact", "relative 1e-15", ...
    bool Empty() const { return Test.empty(); }
    // "the special values test on X = 1, Y = 0: expected Radius 1, Angle 0,
    // got Radius 1, Angle 5e-20 (tolerance: exact)".
    std::string Text() const;
};

// A failing test notes what failed here (one note per thread, the first of
// a battery run kept); the battery takes it when the test returns.
void NoteValidationFailure(const TValidationFailure& failure);
TValidationFailure TakeValidationFailure();

} // namespace r2p
