/* A kernel library of deliberately wrong Double kernels, each with the one
 * slip a user's kernel may have, beside the sound kernel they are all made
 * from (WrongNone): the direct formula on the x87 unit in long double with
 * hypot(+-inf, NaN) = +inf. The tests run every verdict on all of them and
 * check which verdict catches which slip (docs/wrong-kernels.md). */
#include <rect2polar/kernel.h>

#include <stdint.h>
#include <string.h>

static const long double Pi = 3.14159265358979323846264338327950288L;

static long double arctan2(long double y, long double x)
{
    long double angle;
    __asm__ volatile("fpatan\n\tfwait" : "=t"(angle) : "0"(x), "u"(y) : "st(1)");
    return angle;
}

static long double square_root(long double v)
{
    __asm__("fsqrt" : "+t"(v));
    return v;
}

static uint64_t bits_of(double v)
{
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

static double of_bits(uint64_t b)
{
    double v;
    memcpy(&v, &b, sizeof v);
    return v;
}

/* By the bits, so that no comparison raises anything on a NaN. */
static int is_infinite(double v) { return (bits_of(v) & ~(1ull << 63)) == 0x7FF0000000000000ull; }
static int is_nan(double v) { return (bits_of(v) & ~(1ull << 63)) > 0x7FF0000000000000ull; }
static int is_negative(double v) { return (int)(bits_of(v) >> 63); }
static int is_zero(double v) { return (bits_of(v) & ~(1ull << 63)) == 0; }
static int is_subnormal(double v) { return !is_zero(v) && (bits_of(v) & 0x7FF0000000000000ull) == 0; }

enum slip {
    NONE,
    QUADRANT_1,
    QUADRANT_2,
    QUADRANT_3,
    QUADRANT_4,
    SIGN_OF_ZERO,
    NAN_TO_NUMBER,
    INFINITY_WITH_NAN,
    SUBNORMAL_FLUSHED,
    RADIUS_ULP,
    CONTROL_WORD,
};

static void convert(const r2p_rect_double *in, r2p_polar_double *out, enum slip slip)
{
    const double x = in->X, y = in->Y;
    const long double lx = x, ly = y;
    long double angle = arctan2(ly, lx);
    const int quadrant = is_negative(x) ? (is_negative(y) ? 3 : 2) : (is_negative(y) ? 4 : 1);
    if (slip >= QUADRANT_1 && slip <= QUADRANT_4 && quadrant == (int)(slip - QUADRANT_1 + 1) && !is_zero(x) &&
        !is_zero(y) && !is_nan(x) && !is_nan(y))
        angle += is_negative(y) ? Pi : -Pi; /* off by pi */
    double radius;
    if ((is_infinite(x) || is_infinite(y)) && slip != INFINITY_WITH_NAN)
        radius = of_bits(0x7FF0000000000000ull);
    else
        radius = (double)square_root(lx * lx + ly * ly);
    double a = (double)angle;
    __asm__ volatile("fwait" ::: "memory"); /* raise what the last store left pending */
    if (slip == SIGN_OF_ZERO && is_zero(a))
        a = 0;
    if (slip == NAN_TO_NUMBER && is_nan(a))
        a = 0;
    if (slip == SUBNORMAL_FLUSHED && is_subnormal(a))
        a = of_bits(bits_of(a) & (1ull << 63));
    if (slip == RADIUS_ULP && is_negative(x) && is_negative(y) && !is_zero(x) && !is_zero(y) && !is_nan(radius) &&
        !is_infinite(radius))
        radius = of_bits(bits_of(radius) + 1); /* the next double up */
    out->Radius = radius;
    out->Angle = a;
    if (slip == CONTROL_WORD) {
        unsigned short word;
        __asm__ volatile("fnstcw %0" : "=m"(word));
        word |= 0x0C00; /* truncate, left for the caller */
        __asm__ volatile("fldcw %0" : : "m"(word));
    }
}

#define WRONG(name, slip)                                                                                             \
    static void name(const r2p_rect_double *in, r2p_polar_double *out) { convert(in, out, slip); }
WRONG(none, NONE)
WRONG(quadrant_1, QUADRANT_1)
WRONG(quadrant_2, QUADRANT_2)
WRONG(quadrant_3, QUADRANT_3)
WRONG(quadrant_4, QUADRANT_4)
WRONG(sign_of_zero, SIGN_OF_ZERO)
WRONG(nan_to_number, NAN_TO_NUMBER)
WRONG(infinity_with_nan, INFINITY_WITH_NAN)
WRONG(subnormal_flushed, SUBNORMAL_FLUSHED)
WRONG(radius_ulp, RADIUS_ULP)
WRONG(control_word, CONTROL_WORD)

static const r2p_kernel kernels[] = {
    {"WrongNone", R2P_PRECISION_DOUBLE, {.double_precision = none}},
    {"WrongQuadrant1", R2P_PRECISION_DOUBLE, {.double_precision = quadrant_1}},
    {"WrongQuadrant2", R2P_PRECISION_DOUBLE, {.double_precision = quadrant_2}},
    {"WrongQuadrant3", R2P_PRECISION_DOUBLE, {.double_precision = quadrant_3}},
    {"WrongQuadrant4", R2P_PRECISION_DOUBLE, {.double_precision = quadrant_4}},
    {"WrongSignOfZero", R2P_PRECISION_DOUBLE, {.double_precision = sign_of_zero}},
    {"WrongNanToNumber", R2P_PRECISION_DOUBLE, {.double_precision = nan_to_number}},
    {"WrongInfinityWithNan", R2P_PRECISION_DOUBLE, {.double_precision = infinity_with_nan}},
    {"WrongSubnormalFlushed", R2P_PRECISION_DOUBLE, {.double_precision = subnormal_flushed}},
    {"WrongRadiusUlp", R2P_PRECISION_DOUBLE, {.double_precision = radius_ulp}},
    {"WrongControlWord", R2P_PRECISION_DOUBLE, {.double_precision = control_word}},
};

static const r2p_kernel_list list = {R2P_KERNEL_ABI_VERSION, sizeof kernels / sizeof kernels[0], kernels};

const r2p_kernel_list *rect2polar_kernels(void) { return &list; }
