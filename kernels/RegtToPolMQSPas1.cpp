// Direct formula, high level: Radius = sqrt(X*X + Y*Y), each square formed
// from two loads of its input, stores followed by FWAIT.
#include "kernels/Kernels.h"
#include "kernels/X87Primitives.h"

namespace r2p {

namespace {
template <class TRect, class TPolar>
KERNEL_ATTRIBUTES inline void DirectHighLevel(const TRect& in, TPolar& out)
{
    using TField = decltype(out.Radius);
    const long double xx = static_cast<long double>(in.X) * static_cast<long double>(in.X);
    const long double yy = static_cast<long double>(in.Y) * static_cast<long double>(in.Y);
    out.Radius = static_cast<TField>(X87Sqrt(xx + yy));
    X87Wait();
    out.Angle = static_cast<TField>(ArcTan2(FieldValue(in.Y), FieldValue(in.X)));
    X87Wait();
}
} // namespace

KERNEL_ATTRIBUTES void RegtToPolMQSPas1(const TComplexRectExtended& in, TComplexPolarExtended& out) { DirectHighLevel(in, out); }
KERNEL_ATTRIBUTES void RegtToPolMQSPas1(const TComplexRectDouble& in, TComplexPolarDouble& out) { DirectHighLevel(in, out); }
KERNEL_ATTRIBUTES void RegtToPolMQSPas1(const TComplexRectSingle& in, TComplexPolarSingle& out) { DirectHighLevel(in, out); }

} // namespace r2p
