// Scaled formula, high level: the magnitudes are stored in locals of the
// record's precision and exchanged by byte copies; Radius = L when S = 0,
// otherwise L*sqrt((S/L)^2 + 1).
#include "kernels/Kernels.h"
#include "kernels/X87Primitives.h"

#include <cstring>
#include <type_traits>

namespace r2p {

namespace {
// The constants of the scaled formula, held as Single values.
constexpr float Zero = 0.0f;
constexpr float One = 1.0f;

template <class TField>
KERNEL_ATTRIBUTES inline void ExchangeStored(TField& a, TField& b)
{
    unsigned char t[sizeof(TField)];
    std::memcpy(t, &a, FieldValueBytes<TField>);
    std::memcpy(&a, &b, FieldValueBytes<TField>);
    std::memcpy(&b, t, FieldValueBytes<TField>);
}

template <class TRect, class TPolar>
KERNEL_ATTRIBUTES inline void ScaledHighLevel(const TRect& in, TPolar& out)
{
    using TField = decltype(out.Radius);
    constexpr bool extended = std::is_same_v<TField, long double>;
    TField a = static_cast<TField>(X87Abs(in.X));
    TField b = static_cast<TField>(X87Abs(in.Y));
    if constexpr (extended) {
        // FCOMPP with B on top: exchange unless B >= A (unordered exchanges).
        if (X87CompareStatus(b, a) & (X87C0 | X87C2))
            ExchangeStored(a, b);
    } else {
        // FCOMP of A against B: exchange only when A > B (unordered does not).
        if (!(X87CompareStatus(a, b) & (X87C0 | X87C2 | X87C3)))
            ExchangeStored(a, b);
    }
    // FCOMP of A against 0: equal or unordered takes the zero path.
    if (X87CompareStatus(a, Zero) & X87C3) {
        std::memcpy(&out.Radius, &b, FieldValueBytes<TField>);
    } else {
        long double q = static_cast<long double>(a) / static_cast<long double>(b);
        q = q * q;
        q = q + One;
        q = X87Sqrt(q);
        out.Radius = static_cast<TField>(q * static_cast<long double>(b));
        X87Wait();
    }
    out.Angle = static_cast<TField>(ArcTan2(FieldValue(in.Y), FieldValue(in.X)));
    X87Wait();
}
} // namespace

KERNEL_ATTRIBUTES void RectToPol_WEV_PAS(const TComplexRectExtended& in, TComplexPolarExtended& out) { ScaledHighLevel(in, out); }
KERNEL_ATTRIBUTES void RectToPol_WEV_PAS(const TComplexRectDouble& in, TComplexPolarDouble& out) { ScaledHighLevel(in, out); }
KERNEL_ATTRIBUTES void RectToPol_WEV_PAS(const TComplexRectSingle& in, TComplexPolarSingle& out) { ScaledHighLevel(in, out); }

} // namespace r2p
