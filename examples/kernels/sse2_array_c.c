/* An example kernel library of ABI version 2 in C with SSE2 intrinsics:
 * Double only, two points at a time in the 128-bit registers. The radius is
 * scaled, L * sqrt(1 + (S/L)^2) with S and L the smaller and larger of
 * |X| and |Y|, so that no square overflows or underflows; the angle a branch-free arctangent of min(|X|,|Y|) /
 * max(|X|,|Y|) (the classic Cephes rational approximation after reduction
 * to [0, 0.66]) moved to its quadrant. The one-point kernel runs the same
 * code on a pair whose second lane repeats the point, so both forms give
 * the same bits.
 *
 * A lesson about the contract: this arithmetic runs in SSE, which the x87
 * control word does not govern (precision and rounding control change
 * nothing here) and whose exceptions the MXCSR masks or unmasks, not the
 * x87 word; see the README for the verdicts it gets. Build with the project
 * (target r2p_example_sse2) or:
 *   cc -O2 -fPIC -shared -msse2 -I include sse2_array_c.c -o libsse2_array_c.so */
#include <rect2polar/kernel.h>

#include <emmintrin.h>

static __m128d constant(double v) { return _mm_set1_pd(v); }

/* Lanes where the mask is set take a, the others b. */
static __m128d select_pd(__m128d mask, __m128d a, __m128d b)
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

/* atan(t) for t in [0, 1]. */
static __m128d arctan_unit(__m128d t)
{
    /* t > 0.66: pi/4 + atan((t - 1) / (t + 1)). */
    const __m128d reduced = _mm_cmpgt_pd(t, constant(0.66));
    const __m128d x = select_pd(reduced, _mm_div_pd(_mm_sub_pd(t, constant(1.0)), _mm_add_pd(t, constant(1.0))), t);
    const __m128d z = _mm_mul_pd(x, x);
    __m128d p = constant(-8.750608600031904122785e-1);
    p = _mm_add_pd(_mm_mul_pd(p, z), constant(-1.615753718733365076637e1));
    p = _mm_add_pd(_mm_mul_pd(p, z), constant(-7.500855792314704667340e1));
    p = _mm_add_pd(_mm_mul_pd(p, z), constant(-1.228866684490136173410e2));
    p = _mm_add_pd(_mm_mul_pd(p, z), constant(-6.485021904942025371773e1));
    __m128d q = _mm_add_pd(z, constant(2.485846490142306297962e1));
    q = _mm_add_pd(_mm_mul_pd(q, z), constant(1.650270098316988542046e2));
    q = _mm_add_pd(_mm_mul_pd(q, z), constant(4.328810604912902668951e2));
    q = _mm_add_pd(_mm_mul_pd(q, z), constant(4.853903996359136964868e2));
    q = _mm_add_pd(_mm_mul_pd(q, z), constant(1.945506571482613964425e2));
    __m128d r = _mm_add_pd(_mm_mul_pd(x, _mm_div_pd(_mm_mul_pd(z, p), q)), x);
    const __m128d quarter = _mm_add_pd(constant(7.853981633974483096157e-1), constant(0.5 * 6.123233995736765886130e-17));
    return select_pd(reduced, _mm_add_pd(quarter, r), r);
}

/* All ones in the lanes whose sign bit is set (-0 included). */
static __m128d sign_mask(__m128d v)
{
    const __m128i high = _mm_srai_epi32(_mm_castpd_si128(v), 31);
    return _mm_castsi128_pd(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 1, 1)));
}

/* Two points: radius and angle of (x, y) lane by lane. */
static void convert_pair(__m128d x, __m128d y, __m128d *radius, __m128d *angle)
{
    const __m128d sign = constant(-0.0);
    const __m128d ax = _mm_andnot_pd(sign, x), ay = _mm_andnot_pd(sign, y);
    const __m128d small = _mm_min_pd(ax, ay), large = _mm_max_pd(ax, ay);
    /* 0 / 0 is never computed: a zero larger value divides by 1. */
    const __m128d zero = _mm_cmpeq_pd(large, _mm_setzero_pd());
    const __m128d t = _mm_div_pd(small, select_pd(zero, constant(1.0), large));
    *radius = _mm_mul_pd(large, _mm_sqrt_pd(_mm_add_pd(constant(1.0), _mm_mul_pd(t, t))));
    __m128d a = arctan_unit(t);
    /* |Y| > |X|: pi/2 - a; X < 0 (or -0): pi - a; then Y's sign. */
    a = select_pd(_mm_cmpgt_pd(ay, ax), _mm_sub_pd(constant(1.570796326794896619231), a), a);
    a = select_pd(sign_mask(x), _mm_sub_pd(constant(3.141592653589793238463), a), a);
    *angle = _mm_or_pd(a, _mm_and_pd(y, sign));
}

static void sse2_double_n(const r2p_rect_double *in, r2p_polar_double *out, size_t n)
{
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        /* Unaligned loads and stores: records promise 8 bytes at most. */
        const __m128d a = _mm_loadu_pd(&in[i].X), b = _mm_loadu_pd(&in[i + 1].X);
        __m128d radius, angle;
        convert_pair(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b), &radius, &angle);
        _mm_storeu_pd(&out[i].Radius, _mm_unpacklo_pd(radius, angle));
        _mm_storeu_pd(&out[i + 1].Radius, _mm_unpackhi_pd(radius, angle));
    }
    if (i < n) {
        /* The last point of an odd count: both lanes hold it. */
        const __m128d a = _mm_loadu_pd(&in[i].X);
        __m128d radius, angle;
        convert_pair(_mm_unpacklo_pd(a, a), _mm_unpackhi_pd(a, a), &radius, &angle);
        _mm_storeu_pd(&out[i].Radius, _mm_unpacklo_pd(radius, angle));
    }
}

static void sse2_double(const r2p_rect_double *in, r2p_polar_double *out) { sse2_double_n(in, out, 1); }

static const r2p_kernel kernels[] = {
    {"ExampleSse2Array", R2P_PRECISION_DOUBLE, {.double_precision = sse2_double}, {.double_precision = sse2_double_n}},
};

static const r2p_kernel_list list = {R2P_KERNEL_ABI_VERSION, sizeof kernels / sizeof kernels[0], kernels};

const r2p_kernel_list *rect2polar_kernels(void) { return &list; }
