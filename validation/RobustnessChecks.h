// Robustness tests of the current kernel of each precision: an overflowing
// input must raise; the x87 control word must survive every precision and
// rounding selection; the MXCSR must survive every setting.
#pragma once

#include "kernels/Catalogue.h"

#include <cstdint>
#include <functional>

namespace r2p {

// The precision and rounding lists as the control-word test drives them.
struct TSelectionListRef {
    std::function<int()> ItemIndex;
    std::function<int()> Count;
    std::function<void(int)> SetItemIndex; // runs the list's handler when the index changes
};

struct TControlWordTestHost {
    TSelectionListRef Precision;
    TSelectionListRef Rounding;
    std::function<void()> Repaint;
    std::function<void(int)> Pause;
    int SettleDelayMs;
};

bool TestOverflowExtended();
bool TestOverflowDouble();
bool TestOverflowSingle();

bool TestControlWordExtended(const TControlWordTestHost& host);
bool TestControlWordDouble(const TControlWordTestHost& host);
bool TestControlWordSingle(const TControlWordTestHost& host);

bool TestMXCSRExtended();
bool TestMXCSRDouble();
bool TestMXCSRSingle();

// The overflow inputs, stored in their formats.
extern const long double OverflowExtended; // exponent 0x7FFE, mantissa 0xECB12AED7F5875E1
extern const double OverflowDouble;        // 0x7FEE42D130773B76
extern const float OverflowSingle;         // 0x7F7FC99E

// The overflow input of a precision, in its format.
template <TPrecision P>
auto OverflowInput()
{
    if constexpr (P == TPrecision::Extended) return OverflowExtended;
    else if constexpr (P == TPrecision::Double) return OverflowDouble;
    else return OverflowSingle;
}

} // namespace r2p
