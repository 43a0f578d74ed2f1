#include "kernels/Kernels.h"

namespace r2p {

// Y in ST(1), X in ST(0): FPATAN leaves the arctangent of Y/X in the
// quadrant of (X, Y); FWAIT raises an exception it left pending.
long double ArcTan2(long double y, long double x)
{
    long double angle;
    asm volatile("fpatan\n\tfwait" : "=t"(angle) : "0"(x), "u"(y) : "st(1)");
    return angle;
}

} // namespace r2p
