#include "peers/Peers.h"

#include <cmath>
#include <emmintrin.h>
#include <sleef.h>

namespace r2p {

void GlibcPolarExtended(const TComplexRectExtended& in, TComplexPolarExtended& out)
{
    out.Radius = hypotl(in.X, in.Y);
    out.Angle = atan2l(in.Y, in.X);
}

void GlibcPolarDouble(const TComplexRectDouble& in, TComplexPolarDouble& out)
{
    out.Radius = std::hypot(in.X, in.Y);
    out.Angle = std::atan2(in.Y, in.X);
}

void GlibcPolarSingle(const TComplexRectSingle& in, TComplexPolarSingle& out)
{
    out.Radius = hypotf(in.X, in.Y);
    out.Angle = atan2f(in.Y, in.X);
}

void SleefPolarDouble(const TComplexRectDouble& in, TComplexPolarDouble& out)
{
    const __m128d x = _mm_set1_pd(in.X), y = _mm_set1_pd(in.Y);
    out.Radius = _mm_cvtsd_f64(Sleef_hypotd2_u05(x, y));
    out.Angle = _mm_cvtsd_f64(Sleef_atan2d2_u10(y, x));
}

void SleefPolarSingle(const TComplexRectSingle& in, TComplexPolarSingle& out)
{
    const __m128 x = _mm_set1_ps(in.X), y = _mm_set1_ps(in.Y);
    out.Radius = _mm_cvtss_f32(Sleef_hypotf4_u05(x, y));
    out.Angle = _mm_cvtss_f32(Sleef_atan2f4_u10(y, x));
}

void SleefPolarDoubleArray(const TComplexRectDouble* in, TComplexPolarDouble* out, std::size_t count)
{
    static_assert(sizeof(TComplexRectDouble) == 16 && sizeof(TComplexPolarDouble) == 16);
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        // Records are (X, Y) pairs: two of them give the X lane and the Y lane.
        const __m128d p0 = _mm_loadu_pd(&in[k].X), p1 = _mm_loadu_pd(&in[k + 1].X);
        const __m128d x = _mm_unpacklo_pd(p0, p1), y = _mm_unpackhi_pd(p0, p1);
        const __m128d radius = Sleef_hypotd2_u05(x, y), angle = Sleef_atan2d2_u10(y, x);
        _mm_storeu_pd(&out[k].Radius, _mm_unpacklo_pd(radius, angle));
        _mm_storeu_pd(&out[k + 1].Radius, _mm_unpackhi_pd(radius, angle));
    }
    for (; k < count; ++k)
        SleefPolarDouble(in[k], out[k]);
}

void SleefPolarSingleArray(const TComplexRectSingle* in, TComplexPolarSingle* out, std::size_t count)
{
    static_assert(sizeof(TComplexRectSingle) == 8 && sizeof(TComplexPolarSingle) == 8);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 p01 = _mm_loadu_ps(&in[k].X), p23 = _mm_loadu_ps(&in[k + 2].X); // X0 Y0 X1 Y1, X2 Y2 X3 Y3
        const __m128 x = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 y = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 radius = Sleef_hypotf4_u05(x, y), angle = Sleef_atan2f4_u10(y, x);
        _mm_storeu_ps(&out[k].Radius, _mm_unpacklo_ps(radius, angle));
        _mm_storeu_ps(&out[k + 2].Radius, _mm_unpackhi_ps(radius, angle));
    }
    for (; k < count; ++k)
        SleefPolarSingle(in[k], out[k]);
}

} // namespace r2p
